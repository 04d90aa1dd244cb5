#include "platform/console.h"

#include <stdio.h>

#if defined(_WIN32)
#include <io.h>
#define velkor_isatty(fd) _isatty(fd)
#define velkor_putc putc
#else
#include <unistd.h>
#define velkor_isatty(fd) isatty(fd)
#define velkor_putc putc_unlocked
#endif

namespace {

// Standard output's buffer when it is not a terminal: progress marks come
// one byte at a time and should not cost a system call each.
char stdout_buffer[64 * 1024];

// Where standard output's bytes are copied to; null when not capturing.
std::string* capture_copy = nullptr;

}  // namespace

// On Windows both streams stay in the C runtime's text mode, as on MS-DOS:
// every line a console, a pipe or a file receives ends in CR LF, like the
// files the run writes.
void init_console() {
  if (velkor_isatty(fileno(stdout)) != 0) {
    setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
}

void out_char(char c) {
  velkor_putc(c, stdout);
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
