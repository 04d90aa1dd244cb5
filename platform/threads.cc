#include "platform/threads.h"

#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// The processors this process may run on: a process limited to two of
// them (taskset, a container) gains nothing from more threads.
unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace

unsigned worker_count() {
  const char* text = std::getenv("VELKOR_THREADS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const unsigned long asked = std::strtoul(text, &end, 10);
    // Text that is no whole number is taken as unset.
    if (*end == '\0' && text[0] != '-' && asked != 0) {
      return asked > k_most_threads ? k_most_threads
                                    : static_cast<unsigned>(asked);
    }
  }
  const unsigned usable = usable_processors();
  return usable > k_most_auto_threads ? k_most_auto_threads : usable;
}
