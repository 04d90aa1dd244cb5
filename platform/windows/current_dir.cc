#include "platform/current_dir.h"

#include <direct.h>
#include <io.h>

#include <cerrno>

#include "platform/fault.h"

// Windows has no advisory lock on a directory; runs there go on unlocked.
void lock_current_dir() {}

void wait_for_current_dir() {}

void release_current_dir() {}

bool change_current_dir(const char* dir) { return _chdir(dir) == 0; }

bool current_dir_writable() { return _access(".", 2) == 0; }

bool sync_current_dir() {
  if (fault_hit(fault_op::fsync)) {
    errno = EIO;
    return false;
  }
  // Nothing to do: the C runtime offers no way to flush a directory, NTFS
  // journals its entries, and the moves were written through.
  return true;
}

bool sync_current_dir_entries() { return sync_current_dir(); }
