#include "platform/console.h"

#include <stdio.h>

#if defined(_WIN32)
#include <io.h>
#define VELKOR_ISATTY(fd) _isatty(fd)
#define VELKOR_PUTC putc
#else
#include <unistd.h>
#define VELKOR_ISATTY(fd) isatty(fd)
#define VELKOR_PUTC putc_unlocked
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
  // A run ended by a fatal error in a process that goes on (a harness that
  // runs the program again) may have left a capture into memory now gone.
  capture_copy = nullptr;
  // The console's own failures have nowhere to be reported: the results of
  // these calls and the writes below are not looked at.
  if (VELKOR_ISATTY(fileno(stdout)) != 0) {
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    (void)setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
}

void out_char(char c) {
  (void)VELKOR_PUTC(c, stdout);
  if (capture_copy != nullptr) capture_copy->push_back(c);
}

void out_text(std::string_view text) {
  (void)fwrite(text.data(), 1, text.size(), stdout);
  if (capture_copy != nullptr) capture_copy->append(text);
}

void out_capture_begin(std::string* copy) { capture_copy = copy; }

void out_capture_end() { capture_copy = nullptr; }

void err_text(std::string_view text) {
  (void)fwrite(text.data(), 1, text.size(), stderr);
  (void)fflush(stderr);
}

void flush_console() { (void)fflush(stdout); }
