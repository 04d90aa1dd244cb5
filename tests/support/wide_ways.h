#pragma once
// Both ways of the reader's wide loops, for tests that run each case in
// each: line by line always, and in wide loads where the processor can.

#include <vector>

// false, then true where the processor can run the wide ways.
std::vector<bool> wide_ways();

// Lets the wide ways be used or not for a scope, and back to the default
// after.
struct wide_way {
  explicit wide_way(bool wide);
  ~wide_way();
  wide_way(const wide_way&) = delete;
  wide_way& operator=(const wide_way&) = delete;
};
