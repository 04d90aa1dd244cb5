/*
 * Switches the reader's wide loops for tests; the destructor allows them again whatever held
 * before.
 */
#include "support/wide_ways.h"

#include "scan/line_pass.h"

std::vector<bool> wide_ways() {
  std::vector<bool> ways{false};
  if (line_pass::wide_pass_supported()) ways.push_back(true);
  return ways;
}

wide_way::wide_way(bool wide) { line_pass::allow_wide_pass(wide); }

wide_way::~wide_way() { line_pass::allow_wide_pass(true); }
