#include "platform/dir_lock.h"

// Windows has no advisory lock on a directory; runs there go on unlocked.
void lock_current_dir() {}
