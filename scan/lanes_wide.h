#pragma once
// Looking at 32 bytes of a line at once, for the wide ways (AVX2). Only
// files whose functions are built for AVX2 through VELKOR_WIDE_TARGET use
// these; the processor is asked at run time whether it has AVX2
// (scan/scan_way.h), so no other code may call them.

// The wide ways need AVX2: built for it alone, chosen at run time.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && \
    !defined(VELKOR_PORTABLE_SCAN)
#define VELKOR_WIDE_PASS 1
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define VELKOR_WIDE_TARGET __attribute__((target("avx2,popcnt")))

// The loops over blocks and runs also use the bit instructions that come
// with AVX2 (andn, tzcnt, lzcnt); the chooser asks for them too.
#define VELKOR_WIDE_BITS_TARGET __attribute__((target("avx2,popcnt,bmi,lzcnt")))

namespace lanes_wide {

// p[0, 32), anywhere.
VELKOR_WIDE_TARGET inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Lanes of v equal to c.
VELKOR_WIDE_TARGET inline std::uint32_t equal_lanes(__m256i v, char c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

// Lanes of v at most limit.
VELKOR_WIDE_TARGET inline std::uint32_t lanes_up_to(__m256i v, char limit) {
  const __m256i over = _mm256_subs_epu8(v, _mm256_set1_epi8(limit));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(over, _mm256_setzero_si256())));
}

// Lanes where a and b hold the same byte.
VELKOR_WIDE_TARGET inline std::uint32_t same_lanes(__m256i a, __m256i b) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

// Lanes of v that end a line: LF or CR.
VELKOR_WIDE_TARGET inline std::uint32_t line_end_lanes(__m256i v) {
  return equal_lanes(v, '\n') | equal_lanes(v, '\r');
}

// Lanes of a and b as the bits of one word, a's lowest.
inline std::uint64_t word_of(std::uint32_t a, std::uint32_t b) {
  return a | std::uint64_t{b} << 32;
}

// One bit per lane of two compares, low first.
VELKOR_WIDE_TARGET inline std::uint64_t mask_of(__m256i low, __m256i high) {
  const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
  const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
  return lo | (std::uint64_t{hi} << 32);
}

}  // namespace lanes_wide

#endif
