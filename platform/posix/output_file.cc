#include "platform/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/dir_index.h"
#include "platform/fault.h"
#include "platform/held_output.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Files may be written on several threads.
std::atomic<std::uint64_t> bytes_written{0};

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
    bytes_written.fetch_add(static_cast<std::uint64_t>(done),
                            std::memory_order_relaxed);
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

// The buffer of the file released last, for the next one: files are
// mostly written one at a time, and a heap block of this size costs more to
// take and give back than the rest of making a small file. Each thread
// keeps its own.
thread_local char* spare_buffer = nullptr;

// A file's buffer; null (errno set) when there is no memory for it.
char* new_buffer() {
  if (spare_buffer != nullptr) {
    char* buf = spare_buffer;
    spare_buffer = nullptr;
    return buf;
  }
  char* buf = new (std::nothrow) char[k_output_buffer_size];
  if (buf == nullptr) errno = ENOMEM;
  return buf;
}

// Gives back a buffer new_buffer gave, or null.
void give_back_buffer(char* buf) {
  if (spare_buffer == nullptr) {
    spare_buffer = buf;
  } else {
    delete[] buf;
  }
}

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// O_EXCL refuses every existing entry, a dangling link included, and
// O_NOFOLLOW says so once more.
constexpr int k_exclusive =
    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// create_output past the seam.
bool create_named(output_file* file, const char* path) {
  // Taken before the file exists, so that no failure leaves an empty file.
  char* buf = new_buffer();
  if (buf == nullptr) return false;
  int fd = open_retrying(path, k_exclusive);
  if (fd < 0) {
    int saved = errno;
    give_back_buffer(buf);
    if (saved == EEXIST) note_entry_made(path);
    errno = saved;
    return false;
  }
  note_entry_made(path);
  file->fd = fd;
  file->buf = buf;
  return true;
}

// Whether files made without an entry can be linked in by their
// descriptor's name under /proc: -1 until first needed, then 0 or 1. Only
// the main thread reads and sets it.
int unnamed_usable = -1;

bool unnamed_files_usable() {
  if (unnamed_usable < 0) unnamed_usable = access("/proc/self/fd", X_OK) == 0;
  return unnamed_usable == 1;
}

std::string directory_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// Makes to a copy of the open file without an entry, for where linking it
// in is refused; never replaces an entry.
bool copy_in(int fd, const char* to) {
  // A sync of the file held open would not reach the copy.
  spill_held_outputs();
  int out = open_retrying(to, k_exclusive);
  if (out < 0) {
    if (errno == EEXIST) note_entry_made(to);
    return false;
  }
  note_entry_made(to);
  char* buf = new_buffer();
  bool ok = buf != nullptr;
  for (off_t at = 0; ok;) {
    ssize_t got = pread(fd, buf, k_output_buffer_size, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    at += got;
    ok = write_all(out, buf, static_cast<std::size_t>(got));
  }
  give_back_buffer(buf);
  if (close(out) != 0) ok = false;
  if (!ok) {
    // A part of the file must not pass for the whole.
    if (unlink(to) == 0) note_entry_gone(to);
  }
  return ok;
}

// Writes into path the name under which /proc shows the descriptor fd,
// spelt out by hand: a formatted print costs more than the rest of naming a
// file.
void descriptor_path(int fd, char (&path)[32]) {
  static constexpr char k_prefix[] = "/proc/self/fd/";
  std::memcpy(path, k_prefix, sizeof k_prefix - 1);
  char digits[12];
  std::size_t n = 0;
  auto v = static_cast<unsigned>(fd);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::size_t at = sizeof k_prefix - 1;
  while (n != 0) path[at++] = digits[--n];
  path[at] = '\0';
}

// Gives the open file without an entry the name to; never replaces an
// entry.
bool link_in(int fd, const char* to) {
  char from[32];
  descriptor_path(fd, from);
  if (linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) {
    note_entry_made(to);
    return true;
  }
  if (errno == EEXIST) {
    note_entry_made(to);
    return false;
  }
  // Linking by the descriptor's name is refused here: later files are made
  // with their entry, and this one is copied out.
  unnamed_usable = 0;
  return copy_in(fd, to);
}

// Closes the descriptor and releases the rest.
bool release(output_file* file) {
  bool ok = close(file->fd) == 0;
  give_back_buffer(file->buf);
  *file = output_file{};
  return ok;
}

}  // namespace

bool create_output(output_file* file, const char* path) {
  *file = output_file{};
  if (fault_hit(fault_op::create)) {
    errno = EIO;
    return false;
  }
  return create_named(file, path);
}

bool create_unnamed_output(output_file* file, const char* path) {
  *file = output_file{};
  if (fault_hit(fault_op::create)) {
    errno = EIO;
    return false;
  }
#if defined(O_TMPFILE)
  // No entry is looked for: the name is only taken when the file is
  // closed, and linking it in then refuses an entry made meanwhile as
  // exclusive creation would have.
  if (unnamed_files_usable()) {
    char* buf = new_buffer();
    if (buf == nullptr) return false;
    const int fd = open_retrying(directory_of(path).c_str(),
                                 O_TMPFILE | O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      file->fd = fd;
      file->buf = buf;
      file->unnamed_path = path;
      return true;
    }
    // Not every file system makes such files; there files get their entry
    // at once.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      unnamed_usable = 0;
    }
    give_back_buffer(buf);
  }
#endif
  return create_named(file, path);
}

bool unnamed_outputs_usable() {
#if defined(O_TMPFILE)
  return unnamed_files_usable();
#else
  return false;
#endif
}

bool create_unnamed_output_only(output_file* file, const char* path) {
  *file = output_file{};
  if (fault_hit(fault_op::create)) {
    errno = EIO;
    return false;
  }
#if defined(O_TMPFILE)
  char* buf = new_buffer();
  if (buf == nullptr) return false;
  const int fd =
      open_retrying(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    give_back_buffer(buf);
    errno = saved;
    return false;
  }
  file->fd = fd;
  file->buf = buf;
  return true;
#else
  (void)path;
  errno = EOPNOTSUPP;
  return false;
#endif
}

bool link_unnamed_output(output_file* file, const char* path) {
  char from[32];
  descriptor_path(file->fd, from);
  if (linkat(AT_FDCWD, from, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  note_entry_made(path);
  return true;
}

bool end_held_output(output_file* file) { return release(file); }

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

namespace {

// What closing a file checks before its descriptor goes: the flush and the
// close's own failure.
bool flush_for_close(output_file* file) {
  bool ok = flush_output(file);
  if (fault_hit(fault_op::close)) {
    errno = EIO;
    ok = false;
  }
  return ok;
}

}  // namespace

bool close_output(output_file* file) {
  if (file->fd < 0) {
    give_back_buffer(file->buf);
    *file = output_file{};
    return true;
  }
  bool ok = flush_for_close(file);
  // A file without an entry would vanish with its descriptor.
  if (!file->unnamed_path.empty() &&
      !link_in(file->fd, file->unnamed_path.c_str())) {
    ok = false;
  }
  // Closed even after a failure, and never retried: on EINTR the descriptor
  // is gone already.
  if (!release(file)) ok = false;
  return ok;
}

bool hold_unnamed_output(output_file* file) {
  const bool ok = flush_for_close(file);
  give_back_buffer(file->buf);
  file->buf = nullptr;
  return ok;
}

void release_spare_output_buffer() {
  delete[] spare_buffer;
  spare_buffer = nullptr;
}

bool close_output_for_naming(output_file* file) {
  if (file->unnamed_path.empty() || file->fd < 0) return close_output(file);
  if (!flush_for_close(file)) {
    // Left as close_output leaves a file that failed.
    link_in(file->fd, file->unnamed_path.c_str());
    release(file);
    return false;
  }
  give_back_buffer(file->buf);
  file->buf = nullptr;
  return true;
}

naming name_output(output_file* file, const char* path,
                   const char* final_path) {
  if (file->unnamed_path.empty() || file->fd < 0) {
    *file = output_file{};
    if (final_path == nullptr) return naming::as_path;
    return rename_no_replace(path, final_path) ? naming::as_final
                                               : naming::as_path;
  }
  naming result = naming::as_path;
  if (final_path != nullptr) {
    if (fault_hit(fault_op::rename)) {
      errno = EIO;
    } else if (link_in(file->fd, final_path)) {
      result = naming::as_final;
    }
  }
  if (result == naming::as_path && !link_in(file->fd, path)) {
    result = naming::lost;
  }
  // The close may be the first to report a failed write.
  if (!release(file)) result = naming::lost;
  return result;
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

std::uint64_t output_bytes_written() {
  return bytes_written.load(std::memory_order_relaxed);
}

void reset_output_bytes_written() {
  bytes_written.store(0, std::memory_order_relaxed);
}
