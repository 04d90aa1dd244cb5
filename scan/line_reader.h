#pragma once
// Reads one line of a log or temporary file, whatever its line ends.

#include <cstddef>

#include "platform/input_file.h"

// The room every caller gives a line, terminator included.
inline constexpr int k_line_limit = 255;

// Reads one line into buffer (room for limit bytes): CR LF, LF and a bare CR
// each end a line and become one newline, Ctrl-Z is dropped, and a line is cut
// after limit - 1 bytes. Stores the number of bytes before the terminator in
// *length. Returns null when the end of the file came before anything was
// stored. The caller must test file->eof after every call and, when it is
// set, not use the text; file->error tells a read failure from the end.
char* read_log_line(char* buffer, int limit, input_file* file,
                    std::size_t* length);
