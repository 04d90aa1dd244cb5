#include "platform/fault.h"

#include <cstddef>

namespace {

using namespace fault_state;

std::size_t op_index(fault_op op) { return static_cast<std::size_t>(op); }

}  // namespace

void set_fault(fault_op op, long k) {
  // Counted from now, so that a test may do its own setup through the same
  // operations before arming a fault.
  std::size_t i = op_index(op);
  targets[i] = k > 0 ? call_counts[i] + k : 0;
}

void reset_faults() {
  for (int i = 0; i < k_ops; ++i) {
    call_counts[i] = 0;
    targets[i] = 0;
  }
  call_total = 0;
  watcher = nullptr;
}

long fault_calls(fault_op op) { return call_counts[op_index(op)]; }

long fault_calls_total() { return call_total; }

void set_fault_observer(fault_observer observer) { watcher = observer; }
