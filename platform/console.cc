#include "platform/console.h"

#include <stdio.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define VELKOR_ISATTY(fd) _isatty(fd)
#define VELKOR_DUP(fd) _dup(fd)
#define VELKOR_DUP2(from, to) _dup2(from, to)
#define VELKOR_CLOSE(fd) _close(fd)
#define VELKOR_OPEN_NULL() _open("NUL", _O_WRONLY)
#else
#include <fcntl.h>
#include <unistd.h>
#define VELKOR_ISATTY(fd) isatty(fd)
#define VELKOR_DUP(fd) dup(fd)
#define VELKOR_DUP2(from, to) dup2(from, to)
#define VELKOR_CLOSE(fd) close(fd)
#define VELKOR_OPEN_NULL() open("/dev/null", O_WRONLY | O_CLOEXEC)
#endif

namespace {

// Standard output's buffer when it is not a terminal: progress marks come
// one byte at a time and should not cost a system call each.
char stdout_buffer[64 * 1024];

// Standard output's own descriptor while it is quiet; -1 otherwise.
int saved_stdout = -1;

}  // namespace

std::string* out_capture_copy = nullptr;

// On Windows both streams stay in the C runtime's text mode, as on MS-DOS:
// every line a console, a pipe or a file receives ends in CR LF, like the
// files the run writes.
void init_console() {
  // The console's own failures have nowhere to be reported: the results of
  // these calls and the writes below are not looked at.
  if (VELKOR_ISATTY(fileno(stdout)) != 0) {
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    (void)setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
}

void init_buffered_console() {
  (void)setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

void reset_console() {
  // A run ended by a fatal error in a process that goes on (a harness that
  // runs the program again) may have left a capture into memory now gone.
  out_capture_copy = nullptr;
  quiet_stdout_end();
}

bool stdout_is_terminal() { return VELKOR_ISATTY(fileno(stdout)) != 0; }

void quiet_stdout_begin() {
  if (saved_stdout >= 0) return;
  (void)fflush(stdout);
  const int null_fd = VELKOR_OPEN_NULL();
  if (null_fd < 0) return;
  saved_stdout = VELKOR_DUP(fileno(stdout));
  if (saved_stdout >= 0) (void)VELKOR_DUP2(null_fd, fileno(stdout));
  (void)VELKOR_CLOSE(null_fd);
}

void quiet_stdout_end() {
  if (saved_stdout < 0) return;
  (void)fflush(stdout);
  (void)VELKOR_DUP2(saved_stdout, fileno(stdout));
  (void)VELKOR_CLOSE(saved_stdout);
  saved_stdout = -1;
}

void out_text(std::string_view text) {
  (void)fwrite(text.data(), 1, text.size(), stdout);
  if (out_capture_copy != nullptr) out_capture_copy->append(text);
}

void out_capture_begin(std::string* copy) { out_capture_copy = copy; }

void out_capture_end() { out_capture_copy = nullptr; }

void err_text(std::string_view text) {
  (void)fwrite(text.data(), 1, text.size(), stderr);
  (void)fflush(stderr);
}

void flush_console() { (void)fflush(stdout); }
