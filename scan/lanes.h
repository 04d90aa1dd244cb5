#pragma once
// Looking at many bytes of a line at once: 16 at a time where the build has
// SSE2 (every x86-64 processor), else byte by byte or 8 bytes to a word,
// as the portable build (VELKOR_PORTABLE_SCAN) does everywhere. The helpers
// that have both forms keep both in the SSE2 build, in lanes::scalar and
// lanes::sse2, so that tests and the fuzz targets can hold one against the
// other; the passes call the names in lanes itself, which stand for the
// fastest form built. The 32-byte helpers are in scan/lanes_wide.h.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VELKOR_PORTABLE_SCAN)
#include <emmintrin.h>
#define VELKOR_SCAN_SSE2 1
#endif

#include "scan/line_rules.h"

namespace lanes {

// Index of the lowest set bit of a mask that is not 0.
inline std::size_t lowest_bit(std::uint64_t mask) {
#if defined(__GNUC__)
  return static_cast<std::size_t>(__builtin_ctzll(mask));
#else
  std::size_t i = 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++i;
  }
  return i;
#endif
}

namespace scalar {

// True when no byte of p[0, size) is below 0x21.
inline bool all_printable(const char* p, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(p[i]) < 0x21) return false;
  }
  return true;
}

// Index of the first LF, CR or Ctrl-Z in p[0, n), or n.
inline std::size_t find_break(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (line_rules::is_break(p[i])) return i;
  }
  return n;
}

// Bit i set when byte i of p[0, 64) is at most Ctrl-Z: every LF, CR and
// Ctrl-Z is one.
inline std::uint64_t low_mask64(const char* p) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (static_cast<unsigned char>(p[i]) <= 0x1A) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

// True when one of ' ', '\t', '\n' or NUL stands in p[0, 78), the bytes
// no data line holds, looked at 8 bytes to a word. Data bytes are mostly above
// 0x20, so a cheap test for any byte up to 0x20 comes first.
inline bool has_stop_in_78(const unsigned char* p) {
  constexpr std::uint64_t k_ones = 0x0101010101010101u;
  constexpr std::uint64_t k_highs = 0x8080808080808080u;
  auto load8 = [](const unsigned char* q) {
    std::uint64_t word = 0;
    std::memcpy(&word, q, sizeof word);
    return word;
  };
  auto has_zero_byte = [](std::uint64_t word) {
    return ((word - k_ones) & ~word & k_highs) != 0;
  };
  auto has_stop8 = [&has_zero_byte](std::uint64_t word) {
    return has_zero_byte(word) || has_zero_byte(word ^ (k_ones * ' ')) ||
           has_zero_byte(word ^ (k_ones * '\t')) ||
           has_zero_byte(word ^ (k_ones * '\n'));
  };
  static constexpr std::size_t k_offsets[] = {0,  8,  16, 24, 32,
                                              40, 48, 56, 64, 70};
  std::uint64_t low = 0;
  for (std::size_t offset : k_offsets) {
    const std::uint64_t word = load8(p + offset);
    // Exact for "some byte below 0x21" when taken as a whole.
    low |= (word - k_ones * 0x21) & ~word;
  }
  if ((low & k_highs) == 0) return false;
  for (std::size_t offset : k_offsets)
    if (has_stop8(load8(p + offset))) return true;
  return false;
}

}  // namespace scalar

#if defined(VELKOR_SCAN_SSE2)
namespace sse2 {

// 16 bytes from p, anywhere.
inline __m128i load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// One bit per lane of a compare, lane 0 lowest.
inline unsigned mask16(__m128i hits) {
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Lanes that hold LF, CR or Ctrl-Z.
inline unsigned break_mask(__m128i v) {
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(line_rules::k_ctrl_z)));
  return mask16(hit);
}

// Lanes that hold a byte up to Ctrl-Z: every break and NUL is one, text
// rarely has any other.
inline unsigned low_mask(__m128i v) {
  const __m128i over = _mm_subs_epu8(v, _mm_set1_epi8(line_rules::k_ctrl_z));
  return mask16(_mm_cmpeq_epi8(over, _mm_setzero_si128()));
}

// scalar::all_printable for size 78 or 79 alone.
inline bool all_printable(const char* p, std::size_t size) {
  const __m128i lowest =
      _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(load16(p), load16(p + 16)),
                                _mm_min_epu8(load16(p + 32), load16(p + 48))),
                   load16(p + size - 16));
  const __m128i below = _mm_subs_epu8(_mm_set1_epi8(0x21), lowest);
  return mask16(_mm_cmpeq_epi8(below, _mm_setzero_si128())) == 0xFFFF;
}

// scalar::find_break.
inline std::size_t find_break(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load16(p + i);
    if (low_mask(v) == 0) continue;
    const unsigned mask = break_mask(v);
    if (mask != 0) return i + lowest_bit(mask);
  }
  for (; i < n; ++i) {
    if (line_rules::is_break(p[i])) return i;
  }
  return n;
}

// find_break(p, k_in_place_reach), all of whose bytes may be read.
inline std::size_t find_break_in_reach(const char* p) {
  for (std::size_t i = 0; i < line_rules::k_in_place_reach; i += 16) {
    const __m128i v = load16(p + i);
    if (low_mask(v) == 0) continue;
    const unsigned mask = break_mask(v);
    if (mask != 0) return i + lowest_bit(mask);
  }
  return line_rules::k_in_place_reach;
}

// scalar::low_mask64.
inline std::uint64_t low_mask64(const char* p) {
  const std::uint64_t a = low_mask(load16(p));
  const std::uint64_t b = low_mask(load16(p + 16));
  const std::uint64_t c = low_mask(load16(p + 32));
  const std::uint64_t d = low_mask(load16(p + 48));
  return a | (b << 16) | (c << 32) | (d << 48);
}

// Lanes that hold ' ', '\t', '\n' or NUL.
inline __m128i stops16(__m128i v) {
  const __m128i hit_space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i hit_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  const __m128i hit_newline = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  const __m128i hit_nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  return _mm_or_si128(_mm_or_si128(hit_space, hit_tab),
                      _mm_or_si128(hit_newline, hit_nul));
}

// scalar::has_stop_in_78.
inline bool has_stop_in_78(const unsigned char* p) {
  const __m128i a = load16(p);
  const __m128i b = load16(p + 16);
  const __m128i c = load16(p + 32);
  const __m128i d = load16(p + 48);
  const __m128i e = load16(p + 62);
  const __m128i lowest =
      _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d)), e);
  // A lane is 0 only where no byte of it is below 0x21.
  const __m128i below = _mm_subs_epu8(_mm_set1_epi8(0x21), lowest);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(below, _mm_setzero_si128())) == 0xFFFF)
    return false;
  const __m128i stops =
      _mm_or_si128(_mm_or_si128(_mm_or_si128(stops16(a), stops16(b)),
                                _mm_or_si128(stops16(c), stops16(d))),
                   stops16(e));
  return _mm_movemask_epi8(stops) != 0;
}

}  // namespace sse2
#endif

// The forms the passes use: SSE2 where it is built.

// True when no byte of p[0, size) is below 0x21, for size 78 or 79.
inline bool all_printable(const char* p, std::size_t size) {
#if defined(VELKOR_SCAN_SSE2)
  return sse2::all_printable(p, size);
#else
  return scalar::all_printable(p, size);
#endif
}

// Index of the first LF, CR or Ctrl-Z in p[0, n), or n.
inline std::size_t find_break(const char* p, std::size_t n) {
#if defined(VELKOR_SCAN_SSE2)
  return sse2::find_break(p, n);
#else
  return scalar::find_break(p, n);
#endif
}

// Index of the first LF, CR or Ctrl-Z in p[0, k_in_place_reach), all of
// which may be read; k_in_place_reach when there is none.
inline std::size_t find_break_in_reach(const char* p) {
#if defined(VELKOR_SCAN_SSE2)
  return sse2::find_break_in_reach(p);
#else
  return scalar::find_break(p, line_rules::k_in_place_reach);
#endif
}

// Bit i set when byte i of p[0, 64) is at most Ctrl-Z.
inline std::uint64_t low_mask64(const char* p) {
#if defined(VELKOR_SCAN_SSE2)
  return sse2::low_mask64(p);
#else
  return scalar::low_mask64(p);
#endif
}

// True when one of ' ', '\t', '\n' or NUL stands in p[0, 78).
inline bool has_stop_in_78(const unsigned char* p) {
#if defined(VELKOR_SCAN_SSE2)
  return sse2::has_stop_in_78(p);
#else
  return scalar::has_stop_in_78(p);
#endif
}

}  // namespace lanes
