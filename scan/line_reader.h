#pragma once
// Reads one line of a log or temporary file, whatever its line ends.

#include <cstddef>

#include "platform/input_file.h"
#include "scan/line_class.h"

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

// Passes over the lines from the file's position that are other lines in
// every template set, read whole: not data lines, not beginning with "<<<",
// "===" or "---", shorter than the line limit, without Ctrl-Z, and lying
// wholly in the file's buffer. Returns
// how many; the file is left at the first line not passed over. Reads
// nothing from the file and never sets its indicators.
std::size_t skip_other_lines(input_file* file);

// A line as read_log_line returns it, seen where it lies.
struct line_view {
  const char* text = nullptr;  // its first byte
  std::size_t size = 0;        // bytes before the line end
  bool newline = false;        // a line end followed: read as one newline
  bool has_nul = false;        // a NUL stands in it, ending it as a string;
                               // not looked for in other lines
};

// Reads one line as read_log_line(buffer, k_line_limit, ...) does and
// classifies it with set as classify_line does. A line that begins with
// "<<<", "===" or "---" is always in buffer, NUL-terminated after its
// newline, and the fields point into it; any other line may be left in the
// file's buffer,
// valid until the next read of the file. fields are set for header, banner
// and separator lines only. The caller tests file->eof as after
// read_log_line.
line_kind read_classified_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields);

// Reads lines as read_classified_line does until one is not an other line
// or the file ends, and returns that one.
line_kind read_ish_line(input_file* file, template_set set, char* buffer,
                        line_view* line, line_fields* fields);
