#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/fault.h"

// Logs of more than 2 GiB need 64-bit offsets.
static_assert(sizeof(off_t) >= sizeof(std::int64_t),
              "build with 64-bit file offsets");

// The bytes after the buffered ones lie at buf_pos + len. Until the first
// move outside the buffer the descriptor's offset is there too and plain
// reads go on (a log may be a pipe); after it reads say where they read,
// so that a move costs no system call of its own.

namespace {

// Bytes before the next unread one that making room keeps: the scanner goes
// back to just after a fragment's start line when it gives the fragment up.
constexpr std::size_t k_history = std::size_t{32} * 1024;

// The largest read once the buffer is in use; the history stays beside it.
constexpr std::size_t k_max_read = k_input_buffer_room - k_history;

// The first read after going to a place outside the buffer: copying and
// trimming read one fragment from the middle of a file, often a few lines.
constexpr std::size_t k_first_read = std::size_t{4} * 1024;

// Buffers of closed files, kept for the next ones: copying and trimming
// open a file per fragment, and a fresh buffer each time would cost the
// system calls and page faults of growing and shrinking the heap.
constexpr std::size_t k_spare_buffers = 4;
char* spare_buffers[k_spare_buffers] = {};
std::size_t spare_count = 0;

// Moves buf[from, from + n) to the front, in 16-byte moves: the library's
// memmove takes a string instruction for blocks this large, which counts as
// one instruction per byte wherever instructions are counted.
void move_down(char* buf, std::size_t from, std::size_t n) {
  if (from == 0) return;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + i), v);
  }
#endif
  for (; i < n; ++i) buf[i] = buf[from + i];
}

char* take_buffer() {
  if (spare_count > 0) return spare_buffers[--spare_count];
  return new (std::nothrow) char[k_input_buffer_room];
}

void give_back_buffer(char* buf) {
  if (buf == nullptr) return;
  if (spare_count < k_spare_buffers) {
    spare_buffers[spare_count++] = buf;
  } else {
    delete[] buf;
  }
}

}  // namespace

bool open_input(input_file* file, const char* path) {
  *file = input_file{};
  if (fault_hit(fault_op::open)) {
    errno = EIO;
    return false;
  }
  char* buf = take_buffer();
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int saved = errno;
    give_back_buffer(buf);
    errno = saved;
    return false;
  }
  file->fd = fd;
  file->buf = buf;
  file->want = k_input_buffer_size;
  return true;
}

void close_input(input_file* file) {
  // Nothing was written, so a failing close loses nothing; it is not counted
  // as a close either, which is kept for output files.
  if (file->fd >= 0) close(file->fd);
  give_back_buffer(file->buf);
  *file = input_file{};
}

bool fill_input(input_file* file) {
  std::size_t want = file->want;
  if (k_input_buffer_room - file->len < want) {
    // Move the unread bytes to the front with a little of what was read
    // before them, so that going back a short way needs no new read.
    std::size_t from = file->cur > k_history ? file->cur - k_history : 0;
    move_down(file->buf, from, file->len - from);
    file->buf_pos += static_cast<std::int64_t>(from);
    file->len -= from;
    file->cur -= from;
  }
  if (file->len == k_input_buffer_room) return true;  // all of it unread
  std::size_t room = k_input_buffer_room - file->len;
  if (want > room) want = room;
  if (!file->sequential && file->want >= k_max_read) {
    // Reading on and on: a larger read-ahead helps when the file is not
    // cached. Only advice, so a failure changes nothing.
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file->sequential = true;
  }
  ssize_t n;
  for (;;) {
    if (fault_hit(fault_op::read)) {
      errno = EIO;
      n = -1;
      break;
    }
    char* into = file->buf + file->len;
    n = file->moved
            ? pread(file->fd, into, want,
                    static_cast<off_t>(file->buf_pos +
                                       static_cast<std::int64_t>(file->len)))
            : read(file->fd, into, want);
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) {
    file->error = true;
    file->eof = true;
    return false;
  }
  if (n == 0) {
    file->eof = true;
    return false;
  }
  file->len += static_cast<std::size_t>(n);
  file->want = file->want < k_max_read / 2 ? file->want * 2 : k_max_read;
  return true;
}

bool seek_input(input_file* file, std::int64_t pos) {
  if (fault_hit(fault_op::seek)) {
    errno = EIO;
    file->error = true;
    return false;
  }
  if (pos < 0) {
    errno = EINVAL;
    file->error = true;
    return false;
  }
  if (pos >= file->buf_pos &&
      pos - file->buf_pos <= static_cast<std::int64_t>(file->len)) {
    file->cur = static_cast<std::size_t>(pos - file->buf_pos);
    file->eof = false;
    return true;
  }
  file->buf_pos = pos;
  file->len = 0;
  file->cur = 0;
  file->eof = false;
  file->want = k_first_read;
  file->moved = true;
  return true;
}
