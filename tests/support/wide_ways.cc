/*
 * Lists which ways tests can run, and holds the scan layer to one from constructor to destructor.
 */
#include "support/wide_ways.h"

#include "scan/scan_way.h"

std::vector<bool> wide_ways() {
  std::vector<bool> ways{false};
  if (scan_way_available(scan_way::avx2)) ways.push_back(true);
  return ways;
}

wide_way::wide_way(bool wide) {
  force_scan_way(wide ? scan_way::avx2 : plain_scan_way());
}

wide_way::~wide_way() { unforce_scan_way(); }
