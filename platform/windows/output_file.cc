#include "platform/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/fault.h"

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
    unsigned chunk = n > 0x40000000 ? 0x40000000u : static_cast<unsigned>(n);
    int done = _write(fd, data, chunk);
    if (done < 0) return false;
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

// Copies n bytes without a newline into the buffer, writing it out as it
// fills.
bool put_bytes(output_file* file, const char* data, std::size_t n) {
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

// A ":" anywhere but after a leading drive letter would name an alternate
// data stream of another file, where the output would be out of sight.
bool names_a_stream(const char* path) {
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr) return false;
  bool drive = colon == path + 1 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                     (path[0] >= 'a' && path[0] <= 'z'));
  return !drive || std::strchr(colon + 1, ':') != nullptr;
}

}  // namespace

bool create_output(output_file* file, const char* path) {
  *file = output_file{};
  if (fault_hit(fault_op::create)) {
    errno = EIO;
    return false;
  }
  if (names_a_stream(path)) {
    errno = EINVAL;
    return false;
  }
  // Taken before the file exists, so that no failure leaves an empty file.
  char* buf = new (std::nothrow) char[k_output_buffer_size];
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // _O_EXCL is CREATE_NEW: every existing entry is refused. Binary mode,
  // because write_output makes the CR LF line ends itself and checks every
  // byte of them.
  int fd =
      _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
            _S_IREAD | _S_IWRITE);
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

bool write_output(output_file* file, const char* data, std::size_t n) {
  // Text mode on Windows: every newline goes out as CR LF.
  while (n > 0) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', n));
    std::size_t plain =
        newline == nullptr ? n : static_cast<std::size_t>(newline - data);
    if (!put_bytes(file, data, plain)) return false;
    data += plain;
    n -= plain;
    if (n == 0) break;
    if (!put_bytes(file, "\r\n", 2)) return false;
    ++data;
    --n;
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
  // _commit is FlushFileBuffers on the file's handle.
  return _commit(file->fd) == 0;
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
  if (_close(file->fd) != 0) ok = false;
  delete[] file->buf;
  *file = output_file{};
  return ok;
}

// Every file here takes a buffer of its own and gives it back.
void release_spare_output_buffer() {}

// Here every file gets its entry when it is made.
bool create_unnamed_output(output_file* file, const char* path) {
  return create_output(file, path);
}

bool close_output_for_naming(output_file* file) { return close_output(file); }

// Without files that have no entry, every phase writes on one thread.
bool unnamed_outputs_usable() { return false; }

bool create_unnamed_output_only(output_file* file, const char*) {
  *file = output_file{};
  errno = ENOSYS;
  return false;
}

bool hold_unnamed_output(output_file*) { return false; }

bool link_unnamed_output(output_file*, const char*) { return false; }

bool end_held_output(output_file* file) {
  *file = output_file{};
  return true;
}

naming name_output(output_file* file, const char* path,
                   const char* final_path) {
  *file = output_file{};
  if (final_path == nullptr) return naming::as_path;
  return rename_no_replace(path, final_path) ? naming::as_final
                                             : naming::as_path;
}

bool rename_no_replace(const char* from, const char* to) {
  if (fault_hit(fault_op::rename)) {
    errno = EIO;
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists; write
  // through, so that the new name is on disk before leftovers are deleted.
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0) return true;
  DWORD error = GetLastError();
  errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
                                                                      : EIO;
  return false;
}

bool remove_file(const char* path) {
  if (fault_hit(fault_op::remove)) {
    errno = EIO;
    return false;
  }
  return _unlink(path) == 0;
}

std::uint64_t output_bytes_written() {
  return bytes_written.load(std::memory_order_relaxed);
}

void reset_output_bytes_written() {
  bytes_written.store(0, std::memory_order_relaxed);
}
