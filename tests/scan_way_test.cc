#include "scan/scan_way.h"

#include <gtest/gtest.h>

#include <vector>

#include "scan/lanes.h"
#include "scan/lanes_wide.h"

// The chooser is what makes a test that runs a case "in each way" run it
// in each: a way forced and not taken would leave the fast loops untested.

namespace {

const std::vector<scan_way> k_ways = {scan_way::portable, scan_way::sse2,
                                      scan_way::avx2};

TEST(scan_way, a_forced_way_is_taken_where_it_is_available) {
  for (const scan_way way : k_ways) {
    SCOPED_TRACE(static_cast<int>(way));
    const scan_way before = chosen_scan_way();
    const bool forced = force_scan_way(way);
    EXPECT_EQ(forced, scan_way_available(way));
    EXPECT_EQ(chosen_scan_way(), forced ? way : before);
    unforce_scan_way();
  }
}

TEST(scan_way, the_processor_gets_the_fastest_way_it_has) {
  ASSERT_TRUE(force_scan_way(plain_scan_way()));
  unforce_scan_way();
  EXPECT_EQ(chosen_scan_way(), scan_way_available(scan_way::avx2)
                                   ? scan_way::avx2
                                   : plain_scan_way());
}

// The portable build must hold no SSE2 or AVX2 code in the scan layer, or
// its test run would not test the byte-by-byte way.
TEST(scan_way, the_build_holds_the_ways_it_says) {
#if defined(VELKOR_PORTABLE_SCAN)
  EXPECT_EQ(plain_scan_way(), scan_way::portable);
  EXPECT_FALSE(scan_way_available(scan_way::sse2));
  EXPECT_FALSE(scan_way_available(scan_way::avx2));
#if defined(VELKOR_SCAN_SSE2) || defined(VELKOR_WIDE_PASS)
  ADD_FAILURE() << "SSE2 or AVX2 code built into the portable scan";
#endif
#else
  EXPECT_TRUE(scan_way_available(plain_scan_way()));
  EXPECT_FALSE(scan_way_available(plain_scan_way() == scan_way::sse2
                                      ? scan_way::portable
                                      : scan_way::sse2));
#endif
}

}  // namespace
