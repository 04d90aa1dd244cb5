#include "platform/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/dir_index.h"
#include "platform/fault.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Writes all n bytes, one counted write per system call.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    if (fault_hit(fault_op::write)) {
      errno = EIO;
      return false;
    }
    ssize_t done = write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      // No progress and no error: give up rather than spin.
      errno = ENOSPC;
      return false;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Writes out the buffer. The bytes are dropped even when that fails: the
// failure ends the run, and a retry would only fail again.
bool write_buffer(output_file* file) {
  bool ok = write_all(file->fd, file->buf, file->len);
  file->len = 0;
  return ok;
}

// renameat2 with RENAME_NOREPLACE, called directly because not every C
// library wraps it.
int rename_noreplace_call(const char* from, const char* to) {
#ifdef SYS_renameat2
  return static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

bool create_output(output_file* file, const char* path) {
  *file = output_file{};
  if (fault_hit(fault_op::create)) {
    errno = EIO;
    return false;
  }
  // Taken before the file exists, so that no failure leaves an empty file.
  char* buf = new (std::nothrow) char[k_output_buffer_size];
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // O_EXCL refuses every existing entry, a dangling link included, and
  // O_NOFOLLOW says so once more.
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int saved = errno;
    delete[] buf;
    if (saved == EEXIST) note_entry_made(path);
    errno = saved;
    return false;
  }
  note_entry_made(path);
  file->fd = fd;
  file->buf = buf;
  return true;
}

bool write_output(output_file* file, const char* data, std::size_t n) {
  // Text mode on POSIX writes a newline as it is. Lines mostly fit with room
  // to spare, and then nothing is written out yet.
  if (n < k_output_buffer_size - file->len) {
    std::memcpy(file->buf + file->len, data, n);
    file->len += n;
    return true;
  }
  while (n > 0) {
    std::size_t room = k_output_buffer_size - file->len;
    std::size_t chunk = n < room ? n : room;
    std::memcpy(file->buf + file->len, data, chunk);
    file->len += chunk;
    data += chunk;
    n -= chunk;
    if (file->len == k_output_buffer_size && !write_buffer(file)) return false;
  }
  return true;
}

bool flush_output(output_file* file) {
  if (fault_hit(fault_op::flush)) {
    errno = EIO;
    file->len = 0;
    return false;
  }
  return write_buffer(file);
}

bool sync_output(output_file* file) {
  if (!flush_output(file)) return false;
  if (fault_hit(fault_op::fsync)) {
    errno = EIO;
    return false;
  }
  return fsync(file->fd) == 0;
}

bool close_output(output_file* file) {
  if (file->fd < 0) {
    delete[] file->buf;
    *file = output_file{};
    return true;
  }
  bool ok = flush_output(file);
  if (fault_hit(fault_op::close)) {
    errno = EIO;
    ok = false;
  }
  // Closed even after a failure, and never retried: on EINTR the descriptor
  // is gone already.
  if (close(file->fd) != 0) ok = false;
  delete[] file->buf;
  *file = output_file{};
  return ok;
}

bool rename_no_replace(const char* from, const char* to) {
  if (fault_hit(fault_op::rename)) {
    errno = EIO;
    return false;
  }
  if (rename_noreplace_call(from, to) == 0) {
    note_entry_gone(from);
    note_entry_made(to);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    // Nothing moved; only an entry in the way is learned.
    if (errno == EEXIST) note_entry_made(to);
    return false;
  }
  // The file system cannot rename without replacing; a hard link fails on an
  // existing target the same way.
  if (link(from, to) != 0) {
    if (errno == EEXIST) note_entry_made(to);
    return false;
  }
  if (unlink(from) != 0) {
    // Both names would hold the file; keep it under its old name only.
    int saved = errno;
    unlink(to);
    // Which names are left is not sure.
    note_entries_unknown();
    errno = saved;
    return false;
  }
  note_entry_gone(from);
  note_entry_made(to);
  return true;
}

bool remove_file(const char* path) {
  if (fault_hit(fault_op::remove)) {
    errno = EIO;
    return false;
  }
  if (unlink(path) != 0) return false;
  note_entry_gone(path);
  return true;
}
