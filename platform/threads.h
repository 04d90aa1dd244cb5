#pragma once
// How many threads a phase may share its work among.

// The count that VELKOR_THREADS sets, read once: 1 runs every phase on the
// calling thread alone; unset, 0 or not a number gives the processors this
// process may run on, at most 8. Never below 1.
int worker_count();

// True when VELKOR_THREADS chose the count, false when it is automatic.
bool worker_count_chosen();
