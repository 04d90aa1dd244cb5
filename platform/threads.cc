#include "platform/threads.h"

#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#if !defined(_WIN32)
namespace {

// More threads than this gain nothing: the disk and the page cache they all
// fill set the pace first.
constexpr int k_most_automatic = 8;

// Set by hand, a count is still kept within reason.
constexpr long k_most_chosen = 64;

// The processors this process may run on: a process bound to a few (by
// taskset or a container) is not helped by a thread for every one the
// machine has.
int usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// The count VELKOR_THREADS names; 0 for none.
long chosen_count() {
  const char* text = std::getenv("VELKOR_THREADS");
  long chosen = 0;
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    chosen = std::strtol(text, &end, 10);
    if (*end != '\0' || chosen < 0) chosen = 0;
  }
  return chosen;
}

}  // namespace
#endif

int worker_count() {
#if defined(_WIN32)
  // The fault seam's counters are plain there (a thread's own storage costs
  // a call at every count), so everything runs on one thread.
  return 1;
#else
  const long chosen = chosen_count();
  if (chosen > 0) {
    return static_cast<int>(chosen < k_most_chosen ? chosen : k_most_chosen);
  }
  const int n = usable_processors();
  return n < k_most_automatic ? n : k_most_automatic;
#endif
}

bool worker_count_chosen() {
#if defined(_WIN32)
  return false;
#else
  return chosen_count() > 0;
#endif
}
