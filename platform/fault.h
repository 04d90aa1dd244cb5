#pragma once
// The test seam: makes a chosen call of one kind of file operation fail, so
// that tests (which run as root) can reach every failure path.

// clang-format off
enum class fault_op {
  open, read, seek, tell, create, write, flush, close, fsync, list, rename,
  remove, kinds
};
// clang-format on

// Makes the k-th call (1-based) of op fail; 0 disarms it.
void set_fault(fault_op op, long k);

// Resets every counter, disarms every fault and drops the observer.
void reset_faults();

// How many calls of op were made since the last reset.
long fault_calls(fault_op op);

// Calls of every kind since the last reset.
long fault_calls_total();

// Test-only: observer(op, n) runs just before the n-th call of any kind
// (counted since the last reset) takes effect, for every call, until it is
// replaced; null stops it. Lets a test end or disturb a run at a chosen call.
using fault_observer = void (*)(fault_op op, long n);
void set_fault_observer(fault_observer observer);

namespace fault_state {
inline constexpr int k_ops = static_cast<int>(fault_op::kinds);
// Calls made of each kind since the last reset, by this thread: a thread
// that works for the one running the program hands its counts over to it
// (take_fault_calls, add_fault_calls), which adds them in program order.
// The faults themselves are only armed and watched on that thread.
inline thread_local long call_counts[k_ops] = {};
// The call number of each kind that fails; 0 when none does.
inline long targets[k_ops] = {};
inline fault_observer watcher = nullptr;
// True while a fault is armed or an observer set: only then does a call
// need more than its count.
inline bool watched = false;
}  // namespace fault_state

// The calls this thread made since it last handed them over, each kind's
// count moved into calls and cleared here.
void take_fault_calls(long (&calls)[fault_state::k_ops]);

// Adds calls that another thread made on this thread's behalf to its counts.
void add_fault_calls(const long (&calls)[fault_state::k_ops]);

// fault_hit for a call that is watched.
bool fault_hit_watched(int op_index);

// Called by each platform operation: counts the call and returns whether
// it must fail. Inline: the reader asks for its position at nearly every
// line.
inline bool fault_hit(fault_op op) {
  using namespace fault_state;
  const int i = static_cast<int>(op);
  if (watched) return fault_hit_watched(i);
  ++call_counts[i];
  return false;
}
