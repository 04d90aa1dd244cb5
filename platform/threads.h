#pragma once
// How many threads a phase may share its work out to.

// VELKOR_THREADS when it holds a whole number above 0 (at most
// k_most_threads); else, unset or 0, one thread per processor this process
// may run on, at most k_most_auto_threads. 1: the phase runs on the calling
// thread alone, as it always has.
unsigned worker_count();

// The most threads VELKOR_THREADS may ask for.
inline constexpr unsigned k_most_threads = 64;

// The most threads chosen without VELKOR_THREADS: beyond them the disk, not
// the processors, sets the pace.
inline constexpr unsigned k_most_auto_threads = 8;
