#pragma once
// The data line test in 32-byte loads, for the wide ways. Internal to
// them: only files built for AVX2 through VELKOR_WIDE_TARGET include it
// for use.

#include "scan/lanes_wide.h"

#if defined(VELKOR_WIDE_PASS)

#include <cstddef>
#include <cstdint>

#include "scan/line_reader.h"
#include "scan/line_rules.h"

namespace line_pass {

using lanes_wide::equal_lanes;
using lanes_wide::lanes_up_to;
using lanes_wide::line_end_lanes;
using lanes_wide::load32;
using lanes_wide::mask_of;
using lanes_wide::word_of;
using line_rules::may_begin_template;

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
  using namespace line_rules;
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
  if (avail <= line_rules::k_in_place_reach) return 0;
  return data_line_at_wide(p, taken);
}

// For a line at p (more than k_in_place_reach bytes buffered from p on):
// where its line end stands when that lies in p[64, 96) and the line's
// text, its Ctrl-Z bytes dropped, makes a data line of bytes above 0x20,
// what three loads see; else 0. A text that begins like a template is left
// to the reader.
[[gnu::always_inline]] VELKOR_WIDE_TARGET inline std::size_t
ctrl_z_data_line_end(const char* p) {
  using namespace line_rules;
  const __m256i a = load32(p);
  const __m256i b = load32(p + 32);
  const __m256i c = load32(p + 64);
  const std::uint32_t ends_high = line_end_lanes(c);
  if (ends_high == 0) return 0;
  const auto end = static_cast<unsigned>(__builtin_ctz(ends_high));
  const std::uint32_t before_end = (std::uint32_t{1} << end) - 1u;
  // Bytes below 0x21 and the Ctrl-Z bytes among them: bits of p[0, 64) in
  // one word, of p[64, 96) in another. A line end in p[0, 64) is a low byte
  // too.
  const std::uint64_t below_low =
      lanes_up_to(a, ' ') | std::uint64_t{lanes_up_to(b, ' ')} << 32;
  const std::uint32_t below_high = lanes_up_to(c, ' ') & before_end;
  const std::uint64_t ctrl_z_low =
      equal_lanes(a, k_ctrl_z) | std::uint64_t{equal_lanes(b, k_ctrl_z)} << 32;
  const std::uint32_t ctrl_z_high = equal_lanes(c, k_ctrl_z) & before_end;
  if (below_low != ctrl_z_low || below_high != ctrl_z_high) return 0;
  const std::size_t size =
      64 + end -
      static_cast<std::size_t>(__builtin_popcountll(ctrl_z_low) +
                               __builtin_popcount(ctrl_z_high));
  if (size != k_short_data && size != k_long_data) return 0;
  // The first three bytes kept: at most 17 Ctrl-Z bytes stand before them.
  std::uint64_t kept = ~ctrl_z_low;
  const char first = p[__builtin_ctzll(kept)];
  kept &= kept - 1;
  const char second = p[__builtin_ctzll(kept)];
  kept &= kept - 1;
  const char third = p[__builtin_ctzll(kept)];
  const data_start start = k_data_starts.of[static_cast<unsigned char>(first)];
  if (start == data_start::never ||
      (start == data_start::short_only && size != k_short_data) ||
      (start == data_start::template_mark && second == first &&
       third == first)) {
    return 0;
  }
  return 64 + end;
}

// The most bytes a data line read in place spans with its line end.
inline constexpr std::size_t k_longest_taken = line_rules::k_long_data + 2;

// How many lines of a run may begin from a position left bytes before a
// limit, each spanning at most most_bytes, before one could begin at or
// beyond it: lines tested one by one against the limit would pass at
// least these.
inline std::size_t lines_before(std::size_t left, std::size_t most_bytes) {
  return (left + most_bytes - 1) / most_bytes;
}

}  // namespace line_pass

#endif
