#include "platform/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <cstring>
#include <new>

#include "platform/fault.h"

// Invariant while open: the descriptor's offset is buf_pos + len, so that
// reading on appends exactly after the buffered bytes.

bool open_input(input_file* file, const char* path) {
  *file = input_file{};
  if (fault_hit(fault_op::open)) {
    errno = EIO;
    return false;
  }
  char* buf = new (std::nothrow) char[k_input_buffer_size];
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // Binary mode: no CR LF folding and no end at Ctrl-Z, so that positions
  // are byte offsets and the line reader sees every byte.
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    int saved = errno;
    delete[] buf;
    errno = saved;
    return false;
  }
  file->fd = fd;
  file->buf = buf;
  return true;
}

void close_input(input_file* file) {
  // Nothing was written, so a failing close loses nothing; it is not counted
  // as a close either, which is kept for output files.
  if (file->fd >= 0) _close(file->fd);
  delete[] file->buf;
  *file = input_file{};
}

// Every file here takes a buffer of its own and gives it back.
void release_spare_input_buffers() {}

bool fill_input(input_file* file) {
  if (file->cur == file->len) {
    file->buf_pos += static_cast<std::int64_t>(file->len);
    file->len = 0;
    file->cur = 0;
  } else if (file->len == k_input_buffer_size) {
    // Keep the unread bytes, so a caller may look ahead across the end of
    // the buffer.
    std::size_t unread = file->len - file->cur;
    std::memmove(file->buf, file->buf + file->cur, unread);
    file->buf_pos += static_cast<std::int64_t>(file->cur);
    file->len = unread;
    file->cur = 0;
  }
  if (file->len == k_input_buffer_size) return true;  // all of it unread
  int n;
  if (fault_hit(fault_op::read)) {
    errno = EIO;
    n = -1;
  } else {
    n = _read(file->fd, file->buf + file->len,
              static_cast<unsigned>(k_input_buffer_size - file->len));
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
  // _lseeki64: the plain _lseek stops at 2 GiB.
  if (_lseeki64(file->fd, pos, SEEK_SET) < 0) {
    file->error = true;
    return false;
  }
  file->buf_pos = pos;
  file->len = 0;
  file->cur = 0;
  file->eof = false;
  return true;
}

// Windows keeps no descriptors: every opening opens the file anew, which
// reads the same bytes.

bool open_cached_input(input_cache*, input_file* file, const char* path) {
  return open_input(file, path);
}

void release_cached_input(input_cache*, input_file* file) { close_input(file); }

void close_input_cache(input_cache*) {}

// Nothing is kept here.
std::size_t input_cache_default_limit() { return 0; }

input_cache::~input_cache() { close_input_cache(this); }
