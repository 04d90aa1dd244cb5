#include "platform/console.h"

#include <stdio.h>
#include <unistd.h>

namespace {

// Standard output's buffer when it is not a terminal: progress marks come
// one byte at a time and should not cost a system call each.
char stdout_buffer[64 * 1024];

// Where standard output's bytes are copied to; null when not capturing.
std::string* capture_copy = nullptr;

}  // namespace

void init_console() {
  if (isatty(STDOUT_FILENO)) {
    setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
}

void out_char(char c) {
  putc_unlocked(c, stdout);
  if (capture_copy != nullptr) capture_copy->push_back(c);
}

void out_text(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stdout);
  if (capture_copy != nullptr) capture_copy->append(text);
}

void out_capture_begin(std::string* copy) { capture_copy = copy; }

void out_capture_end() { capture_copy = nullptr; }

void err_text(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

void flush_console() { fflush(stdout); }
