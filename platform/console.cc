#include "platform/console.h"

#include <stdio.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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
#include <limits.h>
#include <sys/uio.h>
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

// The bytes texts hold, times over; SIZE_MAX when that does not fit.
std::size_t bytes_of(std::span<const std::string_view> texts,
                     std::size_t times) {
  std::size_t once = 0;
  for (std::string_view text : texts) {
    if (text.size() > SIZE_MAX - once) return SIZE_MAX;
    once += text.size();
  }
  if (once != 0 && times > SIZE_MAX / once) return SIZE_MAX;
  return once * times;
}

#if !defined(_WIN32)
// out_texts copies up to this many bytes into one piece: below it a system
// call costs more than the copy.
constexpr std::size_t k_gather_bytes = 8 * 1024;

// Pieces handed to one writev.
#if defined(IOV_MAX) && IOV_MAX < 1024
constexpr int k_pieces_per_write = IOV_MAX;
#else
constexpr int k_pieces_per_write = 1024;
#endif

// Pieces of text for one writev, and the bytes they hold.
struct piece_list {
  iovec pieces[k_pieces_per_write];
  int count = 0;
  std::size_t bytes = 0;
};

// Writes the pieces to standard output's descriptor, going on after a short
// write. False when a write fails: the rest is dropped, as stdio drops what
// it cannot write.
bool write_pieces(piece_list* list) {
  iovec* iov = list->pieces;
  int count = list->count;
  std::size_t left = list->bytes;
  list->count = 0;
  list->bytes = 0;
  while (left != 0) {
    const ssize_t n = writev(fileno(stdout), iov, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<std::size_t>(n);
    left -= done;
    if (left == 0) break;
    while (done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    iov->iov_base = static_cast<char*>(iov->iov_base) + done;
    iov->iov_len -= done;
  }
  return true;
}

// Appends from's pieces to *to, writing *to whenever it is full. False when
// a write fails.
bool queue_pieces(piece_list* to, const piece_list& from) {
  const iovec* pieces = from.pieces;
  int count = from.count;
  std::size_t bytes = from.bytes;
  while (count > 0) {
    const int room = k_pieces_per_write - to->count;
    const int n = count < room ? count : room;
    std::size_t part = bytes;
    if (n < count) {
      part = 0;
      for (int k = 0; k < n; ++k) part += pieces[k].iov_len;
    }
    std::memcpy(to->pieces + to->count, pieces,
                static_cast<std::size_t>(n) * sizeof(iovec));
    to->count += n;
    to->bytes += part;
    pieces += n;
    count -= n;
    bytes -= part;
    if (to->count == k_pieces_per_write && !write_pieces(to)) return false;
  }
  return true;
}

// The next texts from *next on, as many as one writev takes, empty texts
// left out.
void take_pieces(std::span<const std::string_view> texts, std::size_t* next,
                 piece_list* list) {
  list->count = 0;
  list->bytes = 0;
  for (; *next < texts.size() && list->count < k_pieces_per_write; ++*next) {
    std::string_view text = texts[*next];
    if (text.empty()) continue;
    list->pieces[list->count++] =
        iovec{const_cast<char*>(text.data()), text.size()};
    list->bytes += text.size();
  }
}
#endif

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

void out_texts(std::span<const std::string_view> texts, std::size_t times) {
  const std::size_t total = bytes_of(texts, times);
  if (total == 0) return;
  if (out_capture_copy != nullptr) {
    for (std::size_t t = 0; t < times; ++t) {
      for (std::string_view text : texts) out_capture_copy->append(text);
    }
  }
#if defined(_WIN32)
  // Through the C runtime, which turns each LF into CR LF as out_text does.
  for (std::size_t t = 0; t < times; ++t) {
    for (std::string_view text : texts) {
      (void)fwrite(text.data(), 1, text.size(), stdout);
    }
  }
#else
  if (total <= k_gather_bytes) {
    // One write on a terminal too, where stdout has no buffer.
    char gathered[k_gather_bytes];
    std::size_t used = 0;
    for (std::size_t t = 0; t < times; ++t) {
      for (std::string_view text : texts) {
        if (!text.empty())
          std::memcpy(gathered + used, text.data(), text.size());
        used += text.size();
      }
    }
    (void)fwrite(gathered, 1, used, stdout);
    return;
  }
  // What stdout holds goes first; after the pieces it buffers again.
  (void)fflush(stdout);
  piece_list queue;
  piece_list taken;
  std::size_t next = 0;
  take_pieces(texts, &next, &taken);
  if (next == texts.size()) {
    // The whole list fits one writev: its pieces are made once and copied
    // for each time.
    for (std::size_t t = 0; t < times; ++t) {
      if (!queue_pieces(&queue, taken)) return;
    }
  } else {
    for (std::size_t t = 0; t < times; ++t) {
      for (next = 0; next < texts.size();) {
        take_pieces(texts, &next, &taken);
        if (!queue_pieces(&queue, taken)) return;
      }
    }
  }
  (void)write_pieces(&queue);
#endif
}

void out_capture_begin(std::string* copy) { out_capture_copy = copy; }

void out_capture_end() { out_capture_copy = nullptr; }

void err_text(std::string_view text) {
  (void)fwrite(text.data(), 1, text.size(), stderr);
  (void)fflush(stderr);
}

void flush_console() { (void)fflush(stdout); }
