#include "platform/threads.h"

#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// More threads than this gain nothing: the directory and the page cache
// they all fill limit them first.
constexpr int k_most_automatic = 8;

// Set by hand, a count is still kept within reason.
constexpr int k_most_chosen = 64;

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

int count_from_environment() {
  const long chosen = chosen_count();
  if (chosen > 0) {
    return chosen < k_most_chosen ? static_cast<int>(chosen) : k_most_chosen;
  }
  const int n = usable_processors();
  return n < k_most_automatic ? n : k_most_automatic;
}

}  // namespace

int worker_count() {
  static const int count = count_from_environment();
  return count;
}

bool worker_count_chosen() {
  static const bool chosen = chosen_count() > 0;
  return chosen;
}
