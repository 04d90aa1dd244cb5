#include "platform/fault.h"

#include <cstddef>

namespace {

using namespace fault_state;

std::size_t op_index(fault_op op) { return static_cast<std::size_t>(op); }

void update_watched() {
  watched = watcher != nullptr;
  for (int i = 0; i < k_ops; ++i) watched = watched || targets[i] != 0;
}

}  // namespace

bool fault_hit_watched(int i) {
  if (watcher != nullptr) {
    watcher(static_cast<fault_op>(i), fault_calls_total() + 1);
  }
  return ++call_counts[i] == targets[i];
}

void set_fault(fault_op op, long k) {
  // Counted from now, so that a test may do its own setup through the same
  // operations before arming a fault.
  std::size_t i = op_index(op);
  targets[i] = k > 0 ? call_counts[i] + k : 0;
  update_watched();
}

void reset_faults() {
  for (int i = 0; i < k_ops; ++i) {
    call_counts[i] = 0;
    targets[i] = 0;
  }
  watcher = nullptr;
  watched = false;
}

void take_fault_calls(long (&calls)[k_ops]) {
  for (int i = 0; i < k_ops; ++i) {
    calls[i] = call_counts[i];
    call_counts[i] = 0;
  }
}

void add_fault_calls(const long (&calls)[k_ops]) {
  for (int i = 0; i < k_ops; ++i) call_counts[i] += calls[i];
}

long fault_calls(fault_op op) { return call_counts[op_index(op)]; }

// Every call is counted by its kind only; the total is their sum.
long fault_calls_total() {
  long total = 0;
  for (int i = 0; i < k_ops; ++i) total += call_counts[i];
  return total;
}

void set_fault_observer(fault_observer observer) {
  watcher = observer;
  update_watched();
}
