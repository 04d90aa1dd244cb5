#pragma once
// How many threads a phase may share its work among.

// VELKOR_THREADS when it holds a whole number above 0 (at most 64); else,
// unset, 0 or not a number, the processors this process may run on, at
// most 8. 1: every phase runs on the calling thread alone, as it always
// has. The Windows build always gives 1. Read anew each time, as tests set
// it between runs in one process.
int worker_count();

// True when VELKOR_THREADS chose the count, false when it is automatic.
bool worker_count_chosen();
