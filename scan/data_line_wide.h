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

// What data_line_in_place tells of p, avail bytes of which are buffered,
// with all_printable_wide.
VELKOR_WIDE_TARGET inline std::size_t data_line_wide(const char* p,
                                                     std::size_t avail,
                                                     std::size_t* taken) {
  using namespace line_reader_inline;
  if (avail <= k_in_place_reach) return 0;
  std::size_t size = 0;
  if (is_line_end(p[k_long_data]) && all_printable_wide(p, k_long_data)) {
    size = k_long_data;
  } else if (is_line_end(p[k_short_data]) &&
             all_printable_wide(p, k_short_data)) {
    size = k_short_data;
  } else {
    return 0;
  }
  return data_line_by_start(p, size, taken);
}

}  // namespace line_pass

#endif
