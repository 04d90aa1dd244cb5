#pragma once
// Data lines with Ctrl-Z bytes in them, which the reader drops, taken
// inside the wide loops over runs of data lines: what the scan's runs
// (data_run_wide.cc) and the copy's (copy_run_wide.cc) share. Internal to
// them: only files built for AVX2 through VELKOR_WIDE_TARGET include it for
// use.

#include "scan/data_line_wide.h"

#if defined(VELKOR_WIDE_PASS)

#include <cstddef>
#include <cstdint>

#include "scan/line_rules.h"

namespace line_pass::ctrl_z_lines {

using line_rules::k_ctrl_z;

// True when p[0, 64) holds a line end: no data line ends there, with or
// without Ctrl-Z bytes in it.
VELKOR_WIDE_TARGET inline bool line_end_in_64(const char* p) {
  const __m256i a = load32(p);
  const __m256i b = load32(p + 32);
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i hit = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr)),
      _mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr)));
  return _mm256_testz_si256(hit, hit) == 0;
}

// For a line at p (more than k_in_place_reach bytes buffered from p on)
// that data_line_at_wide does not take: the bytes it spans with its line
// end when ctrl_z_data_line_end finds it a data line; else 0. Kept out of
// line, and the span returned, so that the loop of a run stays short.
[[gnu::noinline]] VELKOR_WIDE_TARGET inline std::size_t
data_line_with_ctrl_z_wide(const char* p) {
  // Most lines that end a run are short: the first two loads show it.
  if (line_end_in_64(p)) return 0;
  const std::size_t end = ctrl_z_data_line_end(p);
  return end == 0 ? 0 : line_rules::span_with_line_end(p, end);
}

// What a line of the commonest shape with Ctrl-Z in it spans, and where
// its Ctrl-Z bytes stand: bits of p[0, 64) in one word, of p[64, text) in
// another.
struct ctrl_z_line {
  std::size_t spanned = 0;
  std::size_t text = 0;
  std::uint64_t drops_low = 0;
  std::uint32_t drops_high = 0;
};

// data_line_with_ctrl_z_wide for the commonest lines with Ctrl-Z in them,
// in fewer instructions, inline in the loop of a run: text with its Ctrl-Z
// bytes of 80 or 81 bytes, its line end right after, none of its first
// three bytes a Ctrl-Z. A spanned of 0 leaves any other line to that way.
template <std::size_t text>
VELKOR_WIDE_TARGET inline ctrl_z_line common_ctrl_z_line_of(const char* p) {
  using namespace line_rules;
  const __m256i a = load32(p);
  const __m256i b = load32(p + 32);
  const __m256i c = load32(p + text - 32);
  const __m256i ctrl_z = _mm256_set1_epi8(k_ctrl_z);
  const __m256i za = _mm256_cmpeq_epi8(a, ctrl_z);
  const __m256i zb = _mm256_cmpeq_epi8(b, ctrl_z);
  const __m256i zc = _mm256_cmpeq_epi8(c, ctrl_z);
  // Ctrl-Z bytes made the highest: the rest must be above 0x20.
  const __m256i lowest = _mm256_min_epu8(
      _mm256_min_epu8(_mm256_or_si256(a, za), _mm256_or_si256(b, zb)),
      _mm256_or_si256(c, zc));
  const __m256i below = _mm256_subs_epu8(_mm256_set1_epi8(0x21), lowest);
  if (_mm256_testz_si256(below, below) == 0) return {};
  const std::uint64_t drops_low =
      word_of(static_cast<std::uint32_t>(_mm256_movemask_epi8(za)),
              static_cast<std::uint32_t>(_mm256_movemask_epi8(zb)));
  // c's lanes from p[64] on.
  const std::uint32_t drops_high =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(zc)) >> (96 - text);
  if ((drops_low & 7u) != 0) return {};
  const std::size_t kept =
      text - static_cast<std::size_t>(__builtin_popcountll(drops_low) +
                                      __builtin_popcount(drops_high));
  if (kept != k_short_data && kept != k_long_data) return {};
  std::size_t taken = 0;
  if (data_line_by_start(p, kept, &taken) == 0) return {};
  return {line_rules::span_with_line_end(p, text), text, drops_low, drops_high};
}

// common_ctrl_z_line_of for either size, chosen by where the line ends.
VELKOR_WIDE_TARGET inline ctrl_z_line common_ctrl_z_line(const char* p) {
  using line_rules::is_line_end;
  if (is_line_end(p[80])) return common_ctrl_z_line_of<80>(p);
  if (is_line_end(p[81])) return common_ctrl_z_line_of<81>(p);
  return {};
}

// What data_line_with_ctrl_z_wide tells of p, the commonest lines inline.
VELKOR_WIDE_TARGET inline std::size_t ctrl_z_data_line(const char* p) {
  // Most lines that end a run and do not begin like a template are short.
  if (line_end_in_64(p)) return 0;
  const std::size_t spanned = common_ctrl_z_line(p).spanned;
  return spanned != 0 ? spanned : data_line_with_ctrl_z_wide(p);
}

// The most bytes a line that a run takes spans, Ctrl-Z bytes and line end
// included, rounded up to a power of two so that a stretch costs a shift.
inline constexpr std::size_t k_run_line_room = 128;
static_assert(96 + 2 <= k_run_line_room && k_longest_taken <= k_run_line_room);

}  // namespace line_pass::ctrl_z_lines

#endif
