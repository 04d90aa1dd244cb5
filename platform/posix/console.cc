#include "platform/console.h"

#include <stdio.h>
#include <unistd.h>

namespace {

// Standard output's buffer when it is not a terminal: progress marks come
// one byte at a time and should not cost a system call each.
char stdout_buffer[64 * 1024];

}  // namespace

void init_console() {
  if (isatty(STDOUT_FILENO)) {
    setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
}

void out_char(char c) { putc_unlocked(c, stdout); }

void out_text(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stdout);
}

void err_text(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

void flush_console() { fflush(stdout); }
