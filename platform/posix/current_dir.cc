#include "platform/current_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault.h"

namespace {

// Opened before the run writes anything, so that a sync through it reports
// every write-back error since.
int dir_fd = -1;

int open_dir() {
  int fd;
  do {
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void lock_current_dir() {
  if (dir_fd < 0) dir_fd = open_dir();
  if (dir_fd < 0) return;
  while (flock(dir_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void wait_for_current_dir() {
  if (dir_fd < 0) dir_fd = open_dir();
  if (dir_fd < 0) return;
  while (flock(dir_fd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

void release_current_dir() {
  if (dir_fd < 0) return;
  // Closing the descriptor ends the lock; nothing was written through it.
  (void)close(dir_fd);
  dir_fd = -1;
}

bool change_current_dir(const char* dir) { return chdir(dir) == 0; }

bool current_dir_writable() { return access(".", W_OK) == 0; }

namespace {

// The sync of the directory, entries alone or with the file system.
bool sync_dir(bool whole_file_system) {
  if (fault_hit(fault_op::fsync)) {
    errno = EIO;
    return false;
  }
  int fd = dir_fd >= 0 ? dir_fd : open_dir();
  if (fd < 0) return false;
  bool ok;
#if defined(__linux__)
  // One sync of the file system serves every new file and its name.
  if (whole_file_system) {
    ok = syncfs(fd) == 0;
  } else
#else
  (void)whole_file_system;
#endif
  {
    ok = fsync(fd) == 0;
    // A file system that cannot sync a directory says EINVAL; there is
    // nothing more to wait for.
    if (!ok && errno == EINVAL) ok = true;
  }
  if (fd != dir_fd) close(fd);
  return ok;
}

}  // namespace

bool sync_current_dir() { return sync_dir(true); }

bool sync_current_dir_entries() { return sync_dir(false); }
