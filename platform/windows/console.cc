#include "platform/console.h"

#include <io.h>
#include <stdio.h>

namespace {

// Standard output's buffer when it is not a terminal: progress marks come
// one byte at a time and should not cost a system call each.
char stdout_buffer[64 * 1024];

}  // namespace

// Both streams stay in the C runtime's text mode, as on MS-DOS: every line
// a console, a pipe or a file receives ends in CR LF, like the files the run
// writes.
void init_console() {
  if (_isatty(_fileno(stdout))) {
    setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
}

void out_char(char c) { putc(c, stdout); }

void out_text(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stdout);
}

void err_text(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

void flush_console() { fflush(stdout); }
