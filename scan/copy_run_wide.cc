// The wide way of the copy's runs (line_runs::copy_ish_lines): ish lines
// read in place copied straight into the output buffer, each as
// copy_fragment would write it after reading it with the copy set.

#include <algorithm>
#include <cstdint>

#include "scan/ctrl_z_line_wide.h"
#include "scan/data_line_wide.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/line_rules.h"
#include "scan/template_shapes.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

using ctrl_z_lines::common_ctrl_z_line;
using ctrl_z_lines::ctrl_z_line;
using ctrl_z_lines::data_line_with_ctrl_z_wide;
using ctrl_z_lines::k_run_line_room;
using line_rules::k_ctrl_z;
using line_rules::k_most_stored;

// The first LF, CR or Ctrl-Z of p[0, k_in_place_reach), all of which may be
// read; k_in_place_reach when there is none.
VELKOR_WIDE_TARGET inline std::size_t first_break_wide(const char* p) {
  using line_rules::k_in_place_reach;
  for (std::size_t i = 0; i < k_in_place_reach; i += 32) {
    const __m256i v = load32(p + i);
    const __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
        _mm256_cmpeq_epi8(v, _mm256_set1_epi8(k_ctrl_z)));
    const auto hits = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    if (hits != 0) return i + static_cast<unsigned>(__builtin_ctz(hits));
  }
  return k_in_place_reach;
}

// p[0, 96) to q[0, 96).
VELKOR_WIDE_TARGET inline void copy_96(const char* p, char* q) {
  const __m256i a = load32(p);
  const __m256i b = load32(p + 32);
  const __m256i c = load32(p + 64);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64), c);
}

// The room a line with Ctrl-Z in it needs: its kept bytes go in pieces of
// 96, each over what the one before brought beyond its own.
inline constexpr std::size_t k_kept_line_room = 192;

// Writes the bytes of p[0, line.text) but line's Ctrl-Z bytes, and a
// newline, to q; returns how many.
VELKOR_WIDE_TARGET inline std::size_t write_kept_bytes_of(
    const char* p, const ctrl_z_line& line, char* q) {
  std::uint64_t drops_low = line.drops_low;
  std::uint32_t drops_high = line.drops_high;
  std::size_t kept = 0;
  std::size_t from = 0;
  for (; drops_low != 0; drops_low &= drops_low - 1) {
    const auto at = static_cast<std::size_t>(__builtin_ctzll(drops_low));
    copy_96(p + from, q + kept);
    kept += at - from;
    from = at + 1;
  }
  for (; drops_high != 0; drops_high &= drops_high - 1) {
    const std::size_t at =
        64 + static_cast<unsigned>(__builtin_ctz(drops_high));
    copy_96(p + from, q + kept);
    kept += at - from;
    from = at + 1;
  }
  copy_96(p + from, q + kept);
  kept += line.text - from;
  q[kept] = '\n';
  return kept + 1;
}

// For a line that data_line_with_ctrl_z_wide takes: writes the bytes the
// reader keeps and a newline to q; returns how many.
VELKOR_WIDE_TARGET inline std::size_t write_kept_bytes(const char* p, char* q) {
  const __m256i a = load32(p);
  const __m256i b = load32(p + 32);
  const __m256i c = load32(p + 64);
  const std::uint32_t ends_high = line_end_lanes(c);
  const auto end = static_cast<unsigned>(__builtin_ctz(ends_high));
  ctrl_z_line line;
  line.text = 64 + end;
  line.drops_low = word_of(equal_lanes(a, k_ctrl_z), equal_lanes(b, k_ctrl_z));
  line.drops_high = equal_lanes(c, k_ctrl_z) & ((std::uint32_t{1} << end) - 1u);
  return write_kept_bytes_of(p, line, q);
}

// Copies p[0, size) (size below k_most_stored) to q in 32-byte pieces;
// true when a NUL stands in it.
VELKOR_WIDE_TARGET inline bool copy_text_finding_nul(const char* p,
                                                     std::size_t size,
                                                     char* q) {
  std::uint32_t nuls = 0;
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i v = load32(p + i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), v);
    nuls |= equal_lanes(v, 0);
  }
  const __m256i last = load32(p + i);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), last);
  nuls |= equal_lanes(last, 0) & ((std::uint32_t{1} << (size - i)) - 1u);
  return nuls != 0;
}

// What copy_ish_line took: the bytes it spans in the input, its other
// lines included, the bytes it wrote, and whether it is a separator.
struct ish_taken {
  std::size_t spanned = 0;
  std::size_t written = 0;
  bool separator = false;
};

// The room a template line of size bytes needs: its pieces and its
// terminator.
inline std::size_t template_line_room(std::size_t size) { return size + 34; }

// For a line at p, read in place, that is no data line read in place: takes
// the other lines from there and the ish line after them as read_ish_line
// with the copy set would, each read in place (beginning before
// in_place_end), writing the ish line to q as copy_fragment writes it, in
// room bytes. False, with nothing known written, for anything that needs
// the reader: a line cut at the limit or not ending in reach, a Ctrl-Z
// outside a data line, a NUL in a template line, a data line with low
// bytes, room too short. Inline in the loop of a run: a call costs more
// than it spares the loop.
[[gnu::always_inline]] VELKOR_WIDE_TARGET inline bool copy_ish_line(
    const char* p, const char* in_place_end, char* q, std::size_t room,
    ish_taken* took) {
  using namespace line_rules;
  const char* line = p;
  for (bool first = true;; first = false) {
    if (line >= in_place_end) return false;
    std::size_t taken = 0;
    // After other lines, mostly a data line.
    if (!first) {
      if (const std::size_t size = data_line_at_wide(line, &taken); size != 0) {
        copy_96(line, q);
        q[size] = '\n';
        *took = {static_cast<std::size_t>(line - p) + taken, size + 1, false};
        return true;
      }
    }
    const std::size_t size = first_break_wide(line);
    if (size >= k_most_stored) return false;
    // A Ctrl-Z first: mostly a data line, which the reader takes with its
    // Ctrl-Z bytes dropped.
    if (line[size] == k_ctrl_z) {
      const std::size_t spanned = data_line_with_ctrl_z_wide(line);
      if (spanned == 0 || room < k_kept_line_room) return false;
      *took = {static_cast<std::size_t>(line - p) + spanned,
               write_kept_bytes(line, q), false};
      return true;
    }
    taken = line_rules::span_with_line_end(line, size);
    if (may_begin_template(line)) {
      // Classified as the reader classifies it: as a string in a buffer,
      // here the output's, given up on when the line is other.
      if (room < template_line_room(size)) return false;
      if (copy_text_finding_nul(line, size, q)) return false;
      q[size] = '\n';
      q[size + 1] = '\0';
      // Most are separators of the common shape, read inline.
      const auto* text = reinterpret_cast<const unsigned char*>(q);
      line_kind kind = line_kind::other;
      if (q[0] != '-' ||
          !template_shapes::fast_separator_kind(text, text + size + 1, &kind)) {
        kind = classify_template_line(q, size + 1, template_set::copy, nullptr);
      }
      if (kind != line_kind::other) {
        *took = {static_cast<std::size_t>(line - p) + taken, size + 1,
                 kind == line_kind::separator ||
                     kind == line_kind::labelled_separator};
        return true;
      }
    } else if (size >= k_short_data && is_data_span(line, size)) {
      return false;
    }
    line += taken;
  }
}

// copy_data_lines_wide and copy_ish_lines_wide: each data line's text goes
// in three 32-byte pieces, the newline over what the third brought beyond
// it. Lines go in stretches that cannot pass the bound, the end of what is
// read in place or the room; with ish, a stretch that meets another line
// goes on after it where copy_ish_line takes it.
template <bool ish>
VELKOR_WIDE_TARGET std::size_t copy_lines(input_file* file, std::size_t most,
                                          std::size_t bound, char* to,
                                          std::size_t room,
                                          std::size_t* written,
                                          std::size_t* separators) {
  using namespace line_rules;
  // A line is read in place only with more than k_in_place_reach bytes
  // buffered from its start on.
  if (file->len <= k_in_place_reach || room < k_copied_line_room) {
    *written = 0;
    return 0;
  }
  const char* const buf = file->buf;
  const std::size_t in_place_end = file->len - k_in_place_reach;
  const char* const p_end = buf + (bound < in_place_end ? bound : in_place_end);
  const char* p = buf + file->cur;
  char* q = to;
  char* const q_last = to + (room - k_copied_line_room);
  char* const q_end = to + room;
  std::size_t lines = 0;
  std::size_t taken = 0;
  std::size_t marks = 0;
  bool stopped = false;
  while (!stopped && p < p_end && q <= q_last && lines < most) {
    const std::size_t stretch = std::min(
        std::min(most - lines, lines_before(static_cast<std::size_t>(p_end - p),
                                            k_run_line_room)),
        static_cast<std::size_t>(q_last - q) / k_run_line_room + 1);
    std::size_t left = stretch;
    do {
      // Each size has its own way through, its offsets fixed, each moving
      // the position itself: one move for both costs the loop more.
      if (is_line_end(p[k_long_data]) && all_printable_wide(p, k_long_data)) {
        if (data_line_by_start(p, k_long_data, &taken) == 0) break;
        copy_96(p, q);
        q[k_long_data] = '\n';
        q += k_long_data + 1;
        p += taken;
      } else if (is_line_end(p[k_short_data]) &&
                 all_printable_wide(p, k_short_data)) {
        if (data_line_by_start(p, k_short_data, &taken) == 0) break;
        copy_96(p, q);
        q[k_short_data] = '\n';
        q += k_short_data + 1;
        p += taken;
      } else {
        break;
      }
    } while (--left != 0);
    lines += stretch - left;
    if (left == 0) continue;
    // The line it met begins within the stretch's bounds. Mostly a data
    // line with Ctrl-Z in it of the commonest shape, taken here: in the
    // loop above it would cost the loop more than it spares.
    if (ish && q + k_kept_line_room <= q_end) {
      if (const ctrl_z_line line = common_ctrl_z_line(p); line.spanned != 0) {
        q += write_kept_bytes_of(p, line, q);
        p += line.spanned;
        ++lines;
        continue;
      }
    }
    ish_taken took;
    if (ish && copy_ish_line(p, buf + in_place_end, q,
                             static_cast<std::size_t>(to + room - q), &took)) {
      p += took.spanned;
      q += took.written;
      marks += took.separator;
      ++lines;
    } else {
      stopped = true;
    }
  }
  file->cur = static_cast<std::size_t>(p - buf);
  *written = static_cast<std::size_t>(q - to);
  *separators = marks;
  return lines;
}

}  // namespace

#endif

std::size_t copy_data_lines_wide(input_file* file, std::size_t most,
                                 std::size_t bound, char* to, std::size_t room,
                                 std::size_t* written) {
#if defined(VELKOR_WIDE_PASS)
  std::size_t separators = 0;
  return copy_lines<false>(file, most, bound, to, room, written, &separators);
#else
  (void)file;
  (void)most;
  (void)bound;
  (void)to;
  (void)room;
  *written = 0;
  return 0;
#endif
}

std::size_t copy_ish_lines_wide(input_file* file, std::size_t most,
                                std::size_t bound, char* to, std::size_t room,
                                std::size_t* written, std::size_t* separators) {
#if defined(VELKOR_WIDE_PASS)
  return copy_lines<true>(file, most, bound, to, room, written, separators);
#else
  (void)file;
  (void)most;
  (void)bound;
  (void)to;
  (void)room;
  *written = 0;
  *separators = 0;
  return 0;
#endif
}

}  // namespace line_pass
