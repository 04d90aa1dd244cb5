#pragma once
// The test seam: makes a chosen call of one kind of file operation fail, so
// that tests (which run as root) can reach every failure path.

enum class fault_op {
  open, read, seek, tell, create, write, flush, close, fsync, list, rename,
  remove, count_
};

// Makes the k-th call (1-based) of op fail; 0 disarms it.
void set_fault(fault_op op, long k);

// Resets every counter and disarms every fault.
void reset_faults();

// How many calls of op were made since the last reset.
long fault_calls(fault_op op);

// Called by each platform operation: counts the call and tells whether it
// must fail.
bool fault_hit(fault_op op);
