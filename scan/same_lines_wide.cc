// The wide way of trimming's runs: pairs of lines of two files taken side
// by side, and ish lines of one file passed. One piece of some 450 lines:
// the loop of take_pairs and the ways it takes a pair (data lines in
// place, lines with Ctrl-Z, separators, lines of any class) are one loop
// for the compiler, whose helpers must stay local to be inlined into it.
#include "scan/same_lines_wide.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "scan/data_line_wide.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/told_line_wide.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

// What a pair taken tells: none taken, the same line, another line. Bits,
// so that the differ flag of a run gathers in a register.
constexpr unsigned k_no_pair = 0;
constexpr unsigned k_same_pair = 1;
constexpr unsigned k_other_pair = 3;
constexpr unsigned k_differ_bit = 2;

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
// moves both past it, or returns k_no_pair when there is none. *a_left is
// what is buffered from *a on; *b need only be read in place.
VELKOR_WIDE_TARGET inline unsigned take_pair(const char** b, const char** a,
                                             std::size_t a_left) {
  using line_rules::crlf_at;
  using line_rules::is_line_end;
  std::size_t taken = 0;
  const std::size_t size = data_line_at_wide(*b, &taken);
  if (size == 0) return k_no_pair;
  const char* const p = *a;
  unsigned told = k_same_pair;
  // The same line needs its line end and the byte after a CR buffered
  // too. A data line in place of the same size and bytes passes this, so
  // one that does not is another line.
  if (a_left > size + 1 && is_line_end(p[size]) &&
      same_bytes_wide(*b, p, size)) {
    *a = p + line_rules::span_with_line_end(p, size);
  } else {
    std::size_t a_taken = 0;
    if (data_line_wide(p, a_left, &a_taken) == 0) return k_no_pair;
    *a = p + a_taken;
    told = k_other_pair;
  }
  *b += taken;
  return told;
}

// take_pair with both lines read in place. A line of later of 79 bytes,
// most often met, is tested in the loads that tell whether earlier's line
// is the same: later's for its bytes above 0x20, both for the same bytes,
// earlier's for its bytes above 0x20 when it is not.
VELKOR_WIDE_TARGET inline unsigned take_pair_in_place(const char** b,
                                                      const char** a) {
  using namespace line_rules;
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
      if (data_line_by_start(p, k_long_data, &taken) == 0) return k_no_pair;
      const __m256i a_head = load32(q);
      const __m256i a_middle = load32(q + 32);
      const __m256i a_tail = load32(q + k_long_data - 32);
      const __m256i other =
          _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(head, a_head),
                                          _mm256_xor_si256(middle, a_middle)),
                          _mm256_xor_si256(tail, a_tail));
      const bool a_long_end = is_line_end(q[k_long_data]);
      unsigned told = k_same_pair;
      if (_mm256_testz_si256(other, other) != 0 && a_long_end) {
        *a = q + line_rules::span_with_line_end(q, k_long_data);
      } else {
        // Another line, which must be a data line: data_line_at_wide with
        // the loads above for 79 bytes.
        const __m256i a_below = _mm256_subs_epu8(
            threshold,
            _mm256_min_epu8(_mm256_min_epu8(a_head, a_middle), a_tail));
        std::size_t a_taken = 0;
        if (a_long_end && _mm256_testz_si256(a_below, a_below) != 0) {
          if (data_line_by_start(q, k_long_data, &a_taken) == 0) {
            return k_no_pair;
          }
        } else if (!is_line_end(q[k_short_data]) ||
                   !all_printable_wide(q, k_short_data) ||
                   data_line_by_start(q, k_short_data, &a_taken) == 0) {
          return k_no_pair;
        }
        *a = q + a_taken;
        told = k_other_pair;
      }
      *b = p + taken;
      return told;
    }
  }
  return take_pair(b, a, k_in_place_reach + 1);
}

// A pair of data lines read in place, not compared: for runs already known
// to differ.
VELKOR_WIDE_TARGET inline unsigned take_data_lines_in_place(const char** b,
                                                            const char** a) {
  std::size_t b_taken = 0;
  std::size_t a_taken = 0;
  if (data_line_at_wide(*b, &b_taken) == 0 ||
      data_line_at_wide(*a, &a_taken) == 0) {
    return k_no_pair;
  }
  *b += b_taken;
  *a += a_taken;
  return k_other_pair;
}

// ---------------------------------------------------------------------------
// Pairs of lines of any class, each told (classified) in place.

using namespace told_lines;

// What the pairs of any class add to a run.
struct pair_tally {
  std::size_t later_marks = 0;
  std::size_t earlier_marks = 0;
  bool structure = false;
};

bool is_separator(line_kind kind) {
  return kind == line_kind::separator || kind == line_kind::labelled_separator;
}

// One pair of ish lines of any class from *b and *a, other lines before
// either passed over, each told before b_end and a_end: moves both past
// it, or returns k_no_pair and leaves both. differ: pairs need not be
// compared.
[[gnu::noinline]] VELKOR_WIDE_TARGET unsigned take_any_pair(
    const char** b, const char** a, const char* b_end, const char* a_end,
    bool differ, pair_tally* tally) {
  using line_rules::crlf_at;
  using line_rules::is_line_end;
  char room[k_template_room];
  const char* p = *b;
  const told_line later = next_ish_line(&p, b_end, room);
  if (!later.known) return k_no_pair;
  const char* q = *a;
  if (q >= a_end) return k_no_pair;
  unsigned told = k_same_pair;
  line_kind a_kind = later.kind;
  // Earlier's bytes the same up to a line end: the same line.
  if (is_line_end(q[later.end]) && same_prefix(p, q, later.end)) {
    q += line_rules::span_with_line_end(q, later.end);
  } else {
    const told_line earlier = next_ish_line(&q, a_end, room);
    if (!earlier.known) return k_no_pair;
    a_kind = earlier.kind;
    if (differ || a_kind != later.kind || !same_stored(p, later, q, earlier)) {
      told = k_other_pair;
    }
    q += earlier.span;
  }
  tally->later_marks += is_separator(later.kind);
  tally->earlier_marks += is_separator(a_kind);
  tally->structure |= later.kind != line_kind::data;
  *b = p + later.span;
  *a = q;
  return told;
}

// A data line read in place at p, with or without Ctrl-Z bytes in it; not
// known when it is another line or cannot be told so.
VELKOR_WIDE_TARGET inline told_line data_line_told(const char* p) {
  std::size_t taken = 0;
  if (const std::size_t size = data_line_at_wide(p, &taken); size != 0) {
    return {true, false, line_kind::data, static_cast<std::uint8_t>(size),
            static_cast<std::uint16_t>(taken)};
  }
  return ctrl_z_data_line_at(p);
}

// Whether p[0, 64) and q[0, 64) hold no byte below Ctrl-Z, as both lines of
// a pair of data lines do: separators and short lines fail, line ends in
// the first loads.
VELKOR_WIDE_TARGET inline bool no_low_bytes_in_64(const char* p,
                                                  const char* q) {
  const __m256i lowest =
      _mm256_min_epu8(_mm256_min_epu8(load32(p), load32(p + 32)),
                      _mm256_min_epu8(load32(q), load32(q + 32)));
  const __m256i below = _mm256_subs_epu8(_mm256_set1_epi8(k_ctrl_z), lowest);
  return _mm256_testz_si256(below, below) != 0;
}

// A pair of data lines read in place at *b and *a when Ctrl-Z bytes stand
// in either, as take_any_pair takes it: moves both past it, or returns
// k_no_pair and leaves both. A line may span more than k_longest_taken.
// differ: the pair need not be compared.
[[gnu::noinline]] VELKOR_WIDE_TARGET unsigned take_ctrl_z_pair(const char** b,
                                                               const char** a,
                                                               bool differ) {
  const told_line later = data_line_told(*b);
  if (!later.known) return k_no_pair;
  const told_line earlier = data_line_told(*a);
  if (!earlier.known) return k_no_pair;
  const unsigned told = differ || !same_stored(*b, later, *a, earlier)
                            ? k_other_pair
                            : k_same_pair;
  *b += later.span;
  *a += earlier.span;
  return told;
}

// A data line or a separator of the common shape at p, read in place, told
// as tell_line tells it; not known for any other line.
VELKOR_WIDE_TARGET inline told_line plain_line_told(const char* p) {
  using line_rules::is_line_end;
  std::size_t taken = 0;
  if (const std::size_t size = data_line_at_wide(p, &taken); size != 0) {
    return {true, false, line_kind::data, static_cast<std::uint8_t>(size),
            static_cast<std::uint16_t>(taken)};
  }
  if (p[0] != '-' || !may_begin_template(p)) return {};
  // The line end is its first byte up to Ctrl-Z.
  const std::uint64_t low = std::uint64_t{lanes_up_to(load32(p), k_ctrl_z)} |
                            std::uint64_t{lanes_up_to(load32(p + 32), k_ctrl_z)}
                                << 32;
  if (low == 0) return {};
  const auto end = static_cast<std::size_t>(__builtin_ctzll(low));
  line_kind kind = line_kind::other;
  if (!is_line_end(p[end]) || !separator_in_place(p, end, &kind)) return {};
  return told(kind, p, end);
}

// A pair of a separator of the common shape and a data line or another
// such separator, or the same separator in both, read in place at *b and
// *a, as take_any_pair takes it: moves both past it, or returns k_no_pair
// and leaves both. Neither line holds Ctrl-Z or passes k_longest_taken.
[[gnu::noinline]] VELKOR_WIDE_TARGET unsigned take_plain_pair(
    const char** b, const char** a, pair_tally* tally) {
  using line_rules::crlf_at;
  using line_rules::is_line_end;
  const char* const p = *b;
  const char* const q = *a;
  const told_line later = plain_line_told(p);
  if (!later.known) return k_no_pair;
  unsigned told = k_same_pair;
  line_kind a_kind = later.kind;
  std::size_t a_span = 0;
  if (is_line_end(q[later.end]) && same_prefix(p, q, later.end)) {
    a_span = line_rules::span_with_line_end(q, later.end);
  } else {
    // Two plain lines stored alike would have passed the test above.
    const told_line earlier = plain_line_told(q);
    if (!earlier.known) return k_no_pair;
    a_kind = earlier.kind;
    a_span = earlier.span;
    told = k_other_pair;
  }
  tally->later_marks += is_separator(later.kind);
  tally->earlier_marks += is_separator(a_kind);
  tally->structure |= later.kind != line_kind::data;
  *b = p + later.span;
  *a = q + a_span;
  return told;
}

// The loop, with both positions kept in registers. Pairs go in stretches
// in which neither line can leave what is read in place; near the end of
// either buffer they go one by one. With any_class, a pair that is not of
// two data lines read in place is taken the general way, and ends its
// stretch.
template <bool any_class>
VELKOR_WIDE_TARGET std::size_t take_pairs(input_file* later,
                                          input_file* earlier, std::size_t most,
                                          bool* differ, pair_tally* tally) {
  using line_rules::k_in_place_reach;
  const char* const b_buf = later->buf;
  const char* const a_buf = earlier->buf;
  const char* const a_stop = a_buf + earlier->len;
  // Where a line is no longer read in place; the start when none is.
  const char* const b_end =
      b_buf +
      (later->len > k_in_place_reach ? later->len - k_in_place_reach : 0);
  const char* const a_end =
      a_buf +
      (earlier->len > k_in_place_reach ? earlier->len - k_in_place_reach : 0);
  const char* b = b_buf + later->cur;
  const char* a = a_buf + earlier->cur;
  std::size_t lines = 0;
  unsigned told = 0;
  bool stopped = false;
  while (!stopped && lines < most) {
    if (b < b_end && a < a_end) {
      // Units of k_longest_taken bytes that pairs may take before either
      // position could reach its end: a pair of data lines takes one.
      std::size_t left = std::min(
          most - lines,
          lines_before(static_cast<std::size_t>(std::min(b_end - b, a_end - a)),
                       k_longest_taken));
      while (left != 0) {
        const std::size_t stretch = left;
        unsigned pair = k_no_pair;
        if (!*differ && (told & k_differ_bit) == 0) {
          do {
            pair = take_pair_in_place(&b, &a);
            if (pair != k_same_pair) break;
          } while (--left != 0);
          // Once a pair differs, the rest need not be compared.
          if (pair == k_other_pair) {
            told = k_other_pair;
            --left;
          }
        } else {
          do {
            pair = take_data_lines_in_place(&b, &a);
            if (pair == k_no_pair) break;
          } while (--left != 0);
        }
        lines += stretch - left;
        if (pair != k_no_pair) continue;
        if constexpr (any_class) {
          // Mostly a pair with Ctrl-Z bytes in a line, told in place.
          const bool any_differ = *differ || (told & k_differ_bit) != 0;
          const char* const b_was = b;
          const char* const a_was = a;
          if (no_low_bytes_in_64(b, a)) {
            pair = take_ctrl_z_pair(&b, &a, any_differ);
          } else if (b[0] == '-' || a[0] == '-') {
            // Mostly separators.
            pair = take_plain_pair(&b, &a, tally);
          }
          if (pair == k_no_pair) {
            pair = take_any_pair(&b, &a, b_end, a_end, any_differ, tally);
          }
          if (pair == k_no_pair) {
            stopped = true;
            break;
          }
          told |= pair;
          ++lines;
          // The stretch goes on with what the pair left of it.
          const auto spanned =
              static_cast<std::size_t>(std::max(b - b_was, a - a_was));
          const std::size_t units =
              (spanned + k_longest_taken - 1) / k_longest_taken;
          left = left > units ? left - units : 0;
        } else {
          stopped = true;
          break;
        }
      }
    } else {
      if (b >= b_end) break;
      const unsigned pair =
          take_pair(&b, &a, static_cast<std::size_t>(a_stop - a));
      if (pair == k_no_pair) break;
      told |= pair;
      ++lines;
    }
  }
  later->cur = static_cast<std::size_t>(b - b_buf);
  earlier->cur = static_cast<std::size_t>(a - a_buf);
  if ((told & k_differ_bit) != 0) *differ = true;
  return lines;
}

// take_ish_lines_wide itself.
VELKOR_WIDE_TARGET ish_lines take_ish_lines(input_file* file,
                                            std::size_t most) {
  using line_rules::k_in_place_reach;
  ish_lines taken;
  char room[k_template_room];
  const char* const buf = file->buf;
  const char* const end =
      buf + (file->len > k_in_place_reach ? file->len - k_in_place_reach : 0);
  while (taken.lines < most) {
    // Runs of data lines go the way of the reader's runs; each line that
    // ends one is told here.
    taken.lines += skip_data_lines_wide(file, most - taken.lines);
    if (taken.lines == most) break;
    const char* p = buf + file->cur;
    const told_line line = next_ish_line(&p, end, room);
    if (!line.known) break;
    taken.marks += is_separator(line.kind);
    ++taken.lines;
    file->cur = static_cast<std::size_t>(p + line.span - buf);
  }
  return taken;
}

}  // namespace

#endif

std::size_t take_data_line_pairs_wide(input_file* later, input_file* earlier,
                                      std::size_t most, bool* differ) {
#if defined(VELKOR_WIDE_PASS)
  return take_pairs<false>(later, earlier, most, differ, nullptr);
#else
  (void)later;
  (void)earlier;
  (void)most;
  (void)differ;
  return 0;
#endif
}

ish_lines take_ish_lines_wide(input_file* file, std::size_t most) {
#if defined(VELKOR_WIDE_PASS)
  return take_ish_lines(file, most);
#else
  (void)file;
  (void)most;
  return {};
#endif
}

line_pairs take_line_pairs_wide(input_file* later, input_file* earlier,
                                std::size_t most, bool differ) {
  line_pairs taken;
  taken.differ = differ;
#if defined(VELKOR_WIDE_PASS)
  pair_tally tally;
  taken.pairs = take_pairs<true>(later, earlier, most, &taken.differ, &tally);
  taken.later_marks = tally.later_marks;
  taken.earlier_marks = tally.earlier_marks;
  taken.structure = tally.structure;
#else
  (void)later;
  (void)earlier;
  (void)most;
#endif
  return taken;
}

}  // namespace line_pass
