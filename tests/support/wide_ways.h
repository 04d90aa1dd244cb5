#pragma once
// The plain way and the wide way of the scan layer (scan/scan_way.h), for
// tests that run each case in each: the plain way always (sse2, or
// portable in the build without SSE2), and the wide way (avx2) where the
// build holds it and the processor can run it.

#include <vector>

// false, then true where the processor can run the wide ways.
std::vector<bool> wide_ways();

// Forces the wide way or the plain way for a scope, and lets the processor
// choose again after.
struct wide_way {
  explicit wide_way(bool wide);
  ~wide_way();
  wide_way(const wide_way&) = delete;
  wide_way& operator=(const wide_way&) = delete;
};
