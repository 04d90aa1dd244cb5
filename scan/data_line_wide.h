#pragma once
// The data line test in 32-byte loads, for the wide ways. Internal to
// them: only files built for AVX2 through VELKOR_WIDE_TARGET include it
// for use.

// The wide ways need AVX2: built for it alone, chosen at run time.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && \
    !defined(VELKOR_PORTABLE_SCAN)
#define VELKOR_WIDE_PASS 1
#include <immintrin.h>

#include <cstddef>

#include "scan/line_reader.h"

#define VELKOR_WIDE_TARGET __attribute__((target("avx2,popcnt")))

// The loops over blocks and runs also use the bit instructions that come
// with AVX2 (andn, tzcnt, lzcnt); wide_pass_supported asks for them too.
#define VELKOR_WIDE_BITS_TARGET __attribute__((target("avx2,popcnt,bmi,lzcnt")))

namespace line_pass {

// p[0, 32), anywhere.
VELKOR_WIDE_TARGET inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// all_printable in three loads.
VELKOR_WIDE_TARGET inline bool all_printable_wide(const char* p,
                                                  std::size_t size) {
  const __m256i lowest = _mm256_min_epu8(
      _mm256_min_epu8(load32(p), load32(p + 32)), load32(p + size - 32));
  const __m256i below = _mm256_subs_epu8(_mm256_set1_epi8(0x21), lowest);
  return _mm256_testz_si256(below, below) != 0;
}

// What data_line_in_place tells of p when more than k_in_place_reach bytes
// are buffered from p on, with all_printable_wide. Each size has its own
// way to the end, so that neither is chosen again after the test.
VELKOR_WIDE_TARGET inline std::size_t data_line_at_wide(const char* p,
                                                        std::size_t* taken) {
  using namespace line_reader_inline;
  if (is_line_end(p[k_long_data]) && all_printable_wide(p, k_long_data)) {
    return data_line_by_start(p, k_long_data, taken);
  }
  if (is_line_end(p[k_short_data]) && all_printable_wide(p, k_short_data)) {
    return data_line_by_start(p, k_short_data, taken);
  }
  return 0;
}

// What data_line_in_place tells of p, avail bytes of which are buffered,
// with all_printable_wide.
VELKOR_WIDE_TARGET inline std::size_t data_line_wide(const char* p,
                                                     std::size_t avail,
                                                     std::size_t* taken) {
  if (avail <= line_reader_inline::k_in_place_reach) return 0;
  return data_line_at_wide(p, taken);
}

// The most bytes a data line seen in place spans with its line end.
inline constexpr std::size_t k_longest_taken =
    line_reader_inline::k_long_data + 2;

// How many lines of a run may begin from a position left bytes before a
// limit, each spanning at most most_bytes, before one could begin at or
// beyond it: lines tested one by one against the limit would pass at
// least these.
inline std::size_t lines_before(std::size_t left, std::size_t most_bytes) {
  return (left + most_bytes - 1) / most_bytes;
}

}  // namespace line_pass

#endif
