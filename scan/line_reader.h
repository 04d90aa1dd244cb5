#pragma once
// Reads one line of a log or temporary file, whatever its line ends.

#include <cstddef>

#include "platform/input_file.h"
#include "scan/lanes.h"
#include "scan/line_class.h"
#include "scan/line_rules.h"

// Reads one line into buffer (room for limit bytes): CR LF, LF and a bare CR
// each end a line and become one newline, Ctrl-Z is dropped, and a line is cut
// after limit - 1 bytes. Stores the number of bytes before the terminator in
// *length. Returns null when the end of the file came before anything was
// stored. The caller must test file->eof after every call and, when it is
// set, not use the text; file->error tells a read failure from the end.
char* read_log_line(char* buffer, int limit, input_file* file,
                    std::size_t* length);

// A line as read_log_line stores it, read in place in the file's buffer
// (straight from the input, not copied) or in the caller's line buffer.
struct line_view {
  const char* text = nullptr;  // its first byte
  std::size_t size = 0;        // bytes before the line end
  bool newline = false;        // a line end followed: read as one newline
  // A NUL stands in it, which ends it as a string. Not looked for in other
  // lines, which are never written.
  bool has_nul = false;
};

// Reads one line as read_log_line(buffer, k_line_limit, ...) does and
// classifies it with set as classify_line does. A line that begins with
// "<<<", "===" or "---" is always copied into buffer, NUL-terminated after
// its newline, and the fields point into it. Any other line may be read in
// place instead, and is valid until the next read of the file. fields are
// set for header, banner and separator lines only. The caller tests
// file->eof as after read_log_line.
line_kind read_classified_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields);

// Reads lines as read_classified_line does until one is an ish line (not
// an other line) or the file ends, and returns that one.
inline line_kind read_ish_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields);

// read_ish_line for every line but the common data line, which
// read_ish_line takes itself.
line_kind read_ish_line_out_of_line(input_file* file, template_set set,
                                    char* buffer, line_view* line,
                                    line_fields* fields);

// The size of the data line at the file's position when the file's buffer
// holds it whole and no byte of it is below 0x21, as read_ish_line takes it
// in place; 0 for any other line. Sets *taken to the bytes it spans with
// its line end.
inline std::size_t data_line_in_place(const input_file* file,
                                      std::size_t* taken) {
  using namespace line_rules;
  if (file->len - file->cur <= k_in_place_reach) return 0;
  const char* p = file->buf + file->cur;
  // The longer size first: most data lines have it. A line of one size
  // never passes the test of the other.
  std::size_t size = 0;
  if (is_line_end(p[k_long_data]) && lanes::all_printable(p, k_long_data)) {
    size = k_long_data;
  } else if (is_line_end(p[k_short_data]) &&
             lanes::all_printable(p, k_short_data)) {
    size = k_short_data;
  } else {
    return 0;
  }
  return data_line_by_start(p, size, taken);
}

inline line_kind read_ish_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields) {
  // Most ish lines are data lines of 78 or 79 bytes above 0x20, read in
  // place; anything else goes the long way.
  std::size_t taken = 0;
  if (const std::size_t size = data_line_in_place(file, &taken); size != 0) {
    line->text = file->buf + file->cur;
    line->size = size;
    line->newline = true;
    line->has_nul = false;
    file->cur += taken;
    return line_kind::data;
  }
  return read_ish_line_out_of_line(file, set, buffer, line, fields);
}
