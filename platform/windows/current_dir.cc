#include "platform/current_dir.h"

#include <cerrno>

#include "platform/fault.h"

// Windows has no advisory lock on a directory; runs there go on unlocked.
void lock_current_dir() {}

bool sync_current_dir() {
  if (fault_hit(fault_op::fsync)) {
    errno = EIO;
    return false;
  }
  // Nothing to do: the C runtime offers no way to flush a directory, NTFS
  // journals its entries, and the moves were written through.
  return true;
}
