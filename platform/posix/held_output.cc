#include "platform/held_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/fault.h"

namespace {

// Enough for any run in which a sync of each file pays (bench/README.md).
constexpr std::size_t k_most_held = 1024;

// Descriptors left to the run's own files: the input cache takes at most
// half of the limit, and files are written besides.
std::size_t held_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return k_most_held;
  constexpr rlim_t k_others = 64;
  if (limit.rlim_cur <= k_others) return 0;
  const rlim_t quarter = (limit.rlim_cur - k_others) / 4;
  return quarter < k_most_held ? static_cast<std::size_t>(quarter)
                               : k_most_held;
}

std::mutex held_mutex;
std::vector<int> held_fds;
bool spilled = false;

void close_held() {
  for (int fd : held_fds) (void)close(fd);
  held_fds.clear();
}

}  // namespace

void hold_output(output_file* file) {
  std::lock_guard<std::mutex> lock(held_mutex);
  if (spilled) return;
  // The duplicate shares the file's open, so a sync through it reports
  // every write-back error since the file was made.
  const int fd =
      held_fds.size() < held_limit() ? fcntl(file->fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (fd < 0) {
    spilled = true;
    close_held();
    return;
  }
  held_fds.push_back(fd);
}

held_outputs held_outputs_now() {
  std::lock_guard<std::mutex> lock(held_mutex);
  held_outputs h;
  h.files = held_fds.size();
  h.all = !spilled;
  for (int fd : held_fds) {
    struct stat st;
    if (fstat(fd, &st) == 0) h.bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return h;
}

bool sync_held_outputs() {
  std::lock_guard<std::mutex> lock(held_mutex);
  bool ok = !spilled;
  for (int fd : held_fds) {
    if (!ok) break;
    if (fault_hit(fault_op::fsync)) {
      errno = EIO;
      ok = false;
    } else {
#if defined(__linux__)
      ok = fdatasync(fd) == 0;
#else
      ok = fsync(fd) == 0;
#endif
    }
  }
  close_held();
  spilled = false;
  return ok;
}

void drop_held_outputs() {
  std::lock_guard<std::mutex> lock(held_mutex);
  close_held();
  spilled = false;
}

void spill_held_outputs() {
  std::lock_guard<std::mutex> lock(held_mutex);
  spilled = true;
  close_held();
}
