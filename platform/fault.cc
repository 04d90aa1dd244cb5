#include "platform/fault.h"

#include <cstddef>

namespace {

constexpr std::size_t k_fault_ops = static_cast<std::size_t>(fault_op::kinds);

// Calls made of each kind since the last reset.
long fault_call_counts[k_fault_ops] = {};
// The call number of each kind that fails; 0 when none does.
long fault_targets[k_fault_ops] = {};
// Calls of every kind since the last reset.
long fault_call_total = 0;
fault_observer fault_watcher = nullptr;

std::size_t op_index(fault_op op) { return static_cast<std::size_t>(op); }

}  // namespace

void set_fault(fault_op op, long k) {
  // Counted from now, so that a test may do its own setup through the same
  // operations before arming a fault.
  std::size_t i = op_index(op);
  fault_targets[i] = k > 0 ? fault_call_counts[i] + k : 0;
}

void reset_faults() {
  for (std::size_t i = 0; i < k_fault_ops; ++i) {
    fault_call_counts[i] = 0;
    fault_targets[i] = 0;
  }
  fault_call_total = 0;
  fault_watcher = nullptr;
}

long fault_calls(fault_op op) { return fault_call_counts[op_index(op)]; }

long fault_calls_total() { return fault_call_total; }

void set_fault_observer(fault_observer observer) { fault_watcher = observer; }

bool fault_hit(fault_op op) {
  std::size_t i = op_index(op);
  ++fault_call_total;
  if (fault_watcher != nullptr) fault_watcher(op, fault_call_total);
  return ++fault_call_counts[i] == fault_targets[i];
}
