#pragma once
// Standard output and standard error. Standard output is unbuffered on a
// terminal and buffered otherwise; every way of ending the run flushes it.

#include <cstddef>
#include <string>
#include <string_view>

// Chooses standard output's buffering; call once before any output.
void init_console();

// Progress and result text on standard output.
void out_char(char c);
void out_text(std::string_view text);

// From now on every byte written to standard output is also appended to
// *copy, until out_capture_end. For replaying output that a pass would
// write again.
void out_capture_begin(std::string* copy);
void out_capture_end();

// Banner, usage and fatal messages on standard error, written at once.
void err_text(std::string_view text);

// Writes out what standard output holds.
void flush_console();
