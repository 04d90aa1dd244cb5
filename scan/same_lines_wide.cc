#include "scan/same_lines_wide.h"

#include <algorithm>

#include "scan/data_line_wide.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

// Whether p[0, size) and q[0, size) hold the same bytes, for size 64 to 96.
VELKOR_WIDE_TARGET inline bool same_bytes_wide(const char* p, const char* q,
                                               std::size_t size) {
  const __m256i head = _mm256_xor_si256(load32(p), load32(q));
  const __m256i middle = _mm256_xor_si256(load32(p + 32), load32(q + 32));
  const __m256i tail =
      _mm256_xor_si256(load32(p + size - 32), load32(q + size - 32));
  const __m256i any = _mm256_or_si256(_mm256_or_si256(head, middle), tail);
  return _mm256_testz_si256(any, any) != 0;
}

// One pair the general way, from later's line at *b and earlier's at *a:
// moves both past it and returns true, or returns false when there is none.
// *a_left is what is buffered from *a on; *b needs only be seen in place.
VELKOR_WIDE_TARGET inline bool take_pair(const char** b, const char** a,
                                         std::size_t a_left,
                                         bool* any_differ) {
  using line_reader_inline::crlf_at;
  using line_reader_inline::is_line_end;
  std::size_t taken = 0;
  const std::size_t size = data_line_at_wide(*b, &taken);
  if (size == 0) return false;
  const char* const p = *a;
  // The same line needs its line end and the byte after a CR buffered
  // too. A data line in place of the same size and bytes passes this, so
  // one that does not is another line.
  if (a_left > size + 1 && is_line_end(p[size]) &&
      same_bytes_wide(*b, p, size)) {
    *a = p + size + 1 + crlf_at(p + size);
  } else {
    std::size_t a_taken = 0;
    if (data_line_wide(p, a_left, &a_taken) == 0) return false;
    *a = p + a_taken;
    *any_differ = true;
  }
  *b += taken;
  return true;
}

// take_pair with both lines seen in place. A line of later of 79 bytes,
// most often met, is tested in the loads that tell whether earlier's line
// is the same: later's for its bytes above 0x20, both for the same bytes,
// earlier's for its bytes above 0x20 when it is not.
VELKOR_WIDE_TARGET inline bool take_pair_in_place(const char** b,
                                                  const char** a,
                                                  bool* any_differ) {
  using namespace line_reader_inline;
  const char* const p = *b;
  const char* const q = *a;
  if (is_line_end(p[k_long_data])) {
    const __m256i head = load32(p);
    const __m256i middle = load32(p + 32);
    const __m256i tail = load32(p + k_long_data - 32);
    const __m256i threshold = _mm256_set1_epi8(0x21);
    const __m256i below = _mm256_subs_epu8(
        threshold, _mm256_min_epu8(_mm256_min_epu8(head, middle), tail));
    if (_mm256_testz_si256(below, below) != 0) {
      std::size_t taken = 0;
      if (data_line_by_start(p, k_long_data, &taken) == 0) return false;
      const __m256i a_head = load32(q);
      const __m256i a_middle = load32(q + 32);
      const __m256i a_tail = load32(q + k_long_data - 32);
      const __m256i other = _mm256_or_si256(
          _mm256_or_si256(_mm256_xor_si256(head, a_head),
                          _mm256_xor_si256(middle, a_middle)),
          _mm256_xor_si256(tail, a_tail));
      const bool a_long_end = is_line_end(q[k_long_data]);
      if (_mm256_testz_si256(other, other) != 0 && a_long_end) {
        *a = q + k_long_data + 1 + crlf_at(q + k_long_data);
      } else {
        // Another line, which must be a data line: data_line_at_wide with
        // the loads above for 79 bytes.
        const __m256i a_below = _mm256_subs_epu8(
            threshold,
            _mm256_min_epu8(_mm256_min_epu8(a_head, a_middle), a_tail));
        std::size_t a_taken = 0;
        if (a_long_end && _mm256_testz_si256(a_below, a_below) != 0) {
          if (data_line_by_start(q, k_long_data, &a_taken) == 0) return false;
        } else if (!is_line_end(q[k_short_data]) ||
                   !all_printable_wide(q, k_short_data) ||
                   data_line_by_start(q, k_short_data, &a_taken) == 0) {
          return false;
        }
        *a = q + a_taken;
        *any_differ = true;
      }
      *b = p + taken;
      return true;
    }
  }
  return take_pair(b, a, k_in_place_reach + 1, any_differ);
}

// The loop, with both positions kept in registers. Pairs go in stretches
// in which neither line can leave what is seen in place; near the end of
// either buffer they go one by one.
VELKOR_WIDE_TARGET std::size_t take_pairs(input_file* later,
                                          input_file* earlier,
                                          std::size_t most, bool* differ) {
  using line_reader_inline::k_in_place_reach;
  const char* const b_buf = later->buf;
  const char* const a_buf = earlier->buf;
  const char* const a_stop = a_buf + earlier->len;
  // Where a line no longer is seen in place; the start when none is.
  const char* const b_end =
      b_buf + (later->len > k_in_place_reach ? later->len - k_in_place_reach
                                             : 0);
  const char* const a_end =
      a_buf + (earlier->len > k_in_place_reach
                   ? earlier->len - k_in_place_reach
                   : 0);
  const char* b = b_buf + later->cur;
  const char* a = a_buf + earlier->cur;
  std::size_t lines = 0;
  bool any_differ = false;
  bool stopped = false;
  while (!stopped && lines < most) {
    if (b < b_end && a < a_end) {
      const std::size_t stretch = std::min(
          std::min(most - lines,
                   lines_before(static_cast<std::size_t>(b_end - b),
                                k_longest_taken)),
          lines_before(static_cast<std::size_t>(a_end - a), k_longest_taken));
      std::size_t left = stretch;
      do {
        if (!take_pair_in_place(&b, &a, &any_differ)) {
          stopped = true;
          break;
        }
      } while (--left != 0);
      lines += stretch - left;
    } else if (b < b_end &&
               take_pair(&b, &a, static_cast<std::size_t>(a_stop - a),
                         &any_differ)) {
      ++lines;
    } else {
      stopped = true;
    }
  }
  later->cur = static_cast<std::size_t>(b - b_buf);
  earlier->cur = static_cast<std::size_t>(a - a_buf);
  if (any_differ) *differ = true;
  return lines;
}

}  // namespace

#endif

std::size_t take_data_line_pairs_wide(input_file* later, input_file* earlier,
                                      std::size_t most, bool* differ) {
#if defined(VELKOR_WIDE_PASS)
  return take_pairs(later, earlier, most, differ);
#else
  (void)later;
  (void)earlier;
  (void)most;
  (void)differ;
  return 0;
#endif
}

}  // namespace line_pass
