#include <cstring>

#include "scan/data_line_wide.h"
#include "scan/line_pass.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

using line_rules::crlf_at;
using line_rules::k_ctrl_z;
using line_rules::k_most_stored;
using line_rules::k_short_data;

// The masks of one block: bit i stands for byte i.
struct block_masks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  bool ctrl_z = false;  // a Ctrl-Z lies in the block
};

// The bytes a block is compared with, one to a lane.
struct compared {
  __m256i cr;
  __m256i lf;
  __m256i ctrl_z;
  __m256i fold;  // or-ing it brings exactly ',', '-', '<' and '=' to mark
  __m256i mark;
  __m256i stops;  // at the low four bits of ' ', '\t' and '\n', the byte
  __m256i zero;
};

VELKOR_WIDE_TARGET inline __m256i kept(__m256i v) {
  // Held in a register: left to itself the compiler builds each constant
  // anew in every round of the loop.
  __asm__("" : "+x"(v));
  return v;
}

// The compared bytes, each held in a register.
VELKOR_WIDE_TARGET inline compared compared_bytes() {
  return compared{
      kept(_mm256_set1_epi8('\r')),
      kept(_mm256_set1_epi8('\n')),
      kept(_mm256_set1_epi8(k_ctrl_z)),
      kept(_mm256_set1_epi8(0x11)),
      kept(_mm256_set1_epi8('=')),
      kept(_mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1,
                            -1, -1, -1, -1, ' ', -1, -1, -1, -1, -1, -1, -1, -1,
                            '\t', '\n', -1, -1, -1, -1, -1)),
      kept(_mm256_setzero_si256())};
}

// The masks of the block at p.
VELKOR_WIDE_TARGET inline block_masks masks_of(const char* p,
                                               const compared& k) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  block_masks m;
  m.cr = mask_of(_mm256_cmpeq_epi8(a, k.cr), _mm256_cmpeq_epi8(b, k.cr));
  m.lf = mask_of(_mm256_cmpeq_epi8(a, k.lf), _mm256_cmpeq_epi8(b, k.lf));
  const __m256i z = _mm256_or_si256(_mm256_cmpeq_epi8(a, k.ctrl_z),
                                    _mm256_cmpeq_epi8(b, k.ctrl_z));
  m.ctrl_z = _mm256_testz_si256(z, z) == 0;
  return m;
}

// The bits of '<', '=', '-' and ',' in the block at p.
VELKOR_WIDE_TARGET inline std::uint64_t marks_of(const char* p,
                                                 const compared& k) {
  return mask_of(
      _mm256_cmpeq_epi8(_mm256_or_si256(load32(p), k.fold), k.mark),
      _mm256_cmpeq_epi8(_mm256_or_si256(load32(p + 32), k.fold), k.mark));
}

// Lanes of v that hold a blank, tab or newline: the byte the table gives
// for its low four bits (none for a high byte).
VELKOR_WIDE_TARGET inline __m256i stops_of(__m256i v, const compared& k) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.stops, v), v);
}

// False when the line at p, 78 bytes or more and shorter than the limit,
// is no data line for sure: a first byte no data line has, or a blank, tab,
// newline or NUL among its first 78 bytes. Otherwise only the exact test
// tells.
VELKOR_WIDE_TARGET inline bool may_be_data_line(const char* p,
                                                const compared& k) {
  const auto first = static_cast<unsigned char>(p[0]);
  if (!line_rules::begins_data_line(first) &&
      !line_rules::begins_short_data_line_only(first)) {
    return false;
  }
  // Three loads cover the 78 bytes; a NUL is their least byte.
  const __m256i a = load32(p);
  const __m256i b = load32(p + 32);
  const __m256i c = load32(p + k_short_data - 32);
  const __m256i nul =
      _mm256_cmpeq_epi8(_mm256_min_epu8(_mm256_min_epu8(a, b), c), k.zero);
  const __m256i hit =
      _mm256_or_si256(_mm256_or_si256(stops_of(a, k), stops_of(b, k)),
                      _mm256_or_si256(stops_of(c, k), nul));
  return _mm256_testz_si256(hit, hit) != 0;
}

// Whether p[0], p[1] and p[2] are the same byte, found from one load (of
// four bytes, little-endian as every processor of the wide ways). At a
// mark, it is may_begin_template unless the mark is a comma: many lines
// begin with two marks alike, and one test tells them.
inline bool same_three(const char* p) {
  std::uint32_t w = 0;
  std::memcpy(&w, p, 4);
  return ((w ^ (w >> 8)) & 0xFFFF) == 0;
}

// passes_look_alike, kept out of the loops over blocks: few lines that
// begin like a template are look-alikes.
[[gnu::noinline]] bool look_alike_passed(const char* p, std::size_t avail,
                                         look_alike_take* take) {
  return passes_look_alike(p, avail, take);
}

// The first of the bits of hits, each a mark in the block at p where a
// line starts, whose line begins like a template and is no look-alike that
// take passes; avail bytes of the buffer from p on. k_block for none.
inline std::size_t first_template(const char* p, std::size_t avail,
                                  look_alike_take* take, std::uint64_t hits) {
  for (; hits != 0; hits &= hits - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(hits));
    if (same_three(p + i) && p[i] != ',' &&
        !look_alike_passed(p + i, avail - i, take)) {
      return i;
    }
  }
  return k_block;
}

// The bits of marks, a block's marks, that two more marks follow, and the
// last two bits, whose followers lie beyond: a template begins with three
// marks alike. Most lines that begin with marks begin with one or two.
inline std::uint64_t three_marks(std::uint64_t marks) {
  const std::uint64_t others = ~marks;
  return ~(others >> 1 | others >> 2);
}

// 1 when the pass stands at buf[block], the block's first byte, as the
// block before left it (after its last CR or LF, block not entry), and
// that byte is the LF of a CR LF; the reader starts no line there.
inline std::size_t after_crlf(const char* buf, std::size_t block,
                              std::size_t entry, std::size_t start) {
  return start == block && block != entry && buf[block - 1] == '\r' &&
                 buf[block] == '\n'
             ? 1
             : 0;
}

// The bits below bit n, n < 64.
inline std::uint64_t bits_below(std::size_t n) {
  return (std::uint64_t{1} << n) - 1;
}

// Whether the line from start to the first line end among ends, the line
// ends of the block at buf[block], passes; adds to *count the lines beyond
// one that the reader makes of it. A line that ends in a block may be long
// only where it began before it.
VELKOR_WIDE_TARGET inline bool long_line_passed(
    const char* buf, std::size_t block, std::size_t start, std::uint64_t ends,
    const compared& k, std::size_t* count) {
  // Mostly the line began too late in the block before to be long: its end
  // is looked for only where it did not.
  if (start + (k_short_data - k_block + 1) > block) return true;
  const auto first = block + static_cast<std::size_t>(__builtin_ctzll(ends));
  if (first - start >= k_short_data &&
      (first - start >= k_most_stored || may_be_data_line(buf + start, k))) {
    const std::size_t pieces = other_pieces(buf + start, first - start);
    if (pieces == 0) return false;
    *count += pieces - 1;
  }
  return true;
}

// What became of a block: passed with a line ended in it, passed inside
// one line, stopped at a line in it, or left aside for its Ctrl-Z.
enum class block_end { passed, passed_in_line, stopped, ctrl_z };

// The pass after the block at buf[block], whose masks are m and whose
// line ends are ends, count lines passed before its first line end: after
// the last CR or LF. The LF of a CR LF at the block's end may lie beyond,
// which after_crlf then steps over.
inline block_end passed_to_end(std::size_t block, const block_masks& m,
                               std::uint64_t ends, std::size_t count,
                               pass_point* at) {
  at->count = count + static_cast<std::size_t>(__builtin_popcountll(ends));
  at->start =
      block + k_block - static_cast<std::size_t>(__builtin_clzll(m.cr | m.lf));
  return block_end::passed;
}

// Passes over the block at buf[block] when no Ctrl-Z lies in it, up to
// the first line that starts in it like a template and is no look-alike
// that take passes, where the pass stops;
// a line that ends in it may be long only where it began before it.
// ctrl_z, with at as it was, when a Ctrl-Z lies in it.
VELKOR_WIDE_BITS_TARGET inline block_end pass_whole_block(
    const char* buf, std::size_t len, std::size_t block, std::size_t entry,
    look_alike_take* take, const compared& k, pass_point* at) {
  block_masks m = masks_of(buf + block, k);
  if (m.ctrl_z) return block_end::ctrl_z;
  // The bit of at->start when it lies in the block, mostly at its first
  // byte, starts a line; the line ends before it were passed already.
  // Mostly the pass stands in a line begun before the block.
  // Each line end is followed by a line start, or by the LF of a CR LF,
  // which is no mark.
  std::uint64_t starts = 0;
  if (__builtin_expect(at->start >= block, 0)) {
    // Mostly at the block's first byte, where the masks stand.
    std::uint64_t start_bit = 1;
    at->start += after_crlf(buf, block, entry, at->start);
    if (at->start != block) {
      const std::uint64_t from = bits_from(at->start, block);
      m.cr &= from;
      m.lf &= from;
      start_bit = from & ~(from << 1);
    }
    if ((m.cr | m.lf) == 0) {
      // No line but the one at start_bit starts in the block.
      return first_template(buf + block, len - block, take,
                            start_bit & marks_of(buf + block, k)) < k_block
                 ? block_end::stopped
                 : block_end::passed_in_line;
    }
    starts = (m.cr | m.lf) << 1 | start_bit;
  } else {
    // Without a line end no line starts in the block: no marks needed.
    if ((m.cr | m.lf) == 0) return block_end::passed_in_line;
    starts = (m.cr | m.lf) << 1;
  }
  // A line ends at each CR and at each LF that no CR comes right before.
  // An LF at bit 0 after a CR in the block before lies before at->start.
  // Some line ends in the block: the byte before it, passed in a line,
  // is none.
  const std::uint64_t ends = m.cr | (m.lf & ~(m.cr << 1));
  const std::uint64_t marks = marks_of(buf + block, k);
  const std::uint64_t hits = starts & marks;
  // Only the first line can have begun before the block; the others are
  // shorter than a block.
  std::size_t count = at->count;
  if (__builtin_expect(hits != 0, 0)) {
    // The first line is told first, so that a look-alike taken after it is
    // one passed.
    if (!long_line_passed(buf, block, at->start, ends, k, &count)) {
      return block_end::stopped;
    }
    const std::size_t stop = first_template(buf + block, len - block, take,
                                            hits & three_marks(marks));
    if (stop < k_block) {
      // The pass stops at that line, having passed those before it: the
      // first line among them when any ends before it.
      const std::uint64_t before = ends & bits_below(stop);
      if (before == 0) return block_end::stopped;
      at->count =
          count + static_cast<std::size_t>(__builtin_popcountll(before));
      at->start = block + stop;
      return block_end::stopped;
    }
    return passed_to_end(block, m, ends, count, at);
  }
  if (!long_line_passed(buf, block, at->start, ends, k, &count)) {
    return block_end::stopped;
  }
  return passed_to_end(block, m, ends, count, at);
}

// The bits of a block's Ctrl-Z bytes.
VELKOR_WIDE_TARGET inline std::uint64_t ctrl_z_bits(const char* p,
                                                    const compared& k) {
  return mask_of(_mm256_cmpeq_epi8(load32(p), k.ctrl_z),
                 _mm256_cmpeq_epi8(load32(p + 32), k.ctrl_z));
}

// Passes over a block with Ctrl-Z in it, which the reader drops, as
// pass_whole_block passes a block without: true, with at moved on, when
// each one there lies in a line shorter than a data line even with them,
// whose kept bytes do not begin like a template, and that ends in the block
// or in the next 64 bytes; false otherwise, with at as it was.
VELKOR_WIDE_TARGET inline bool pass_block_with_ctrl_z(
    const char* buf, std::size_t len, std::size_t block, look_alike_take* take,
    const compared& k, pass_point* at) {
  // The look line by line stops at a line with Ctrl-Z in it that ends
  // where the next line's first bytes could lie beyond the buffer.
  if (len - block <= k_reach) return false;
  const block_masks m = masks_of(buf + block, k);
  const std::uint64_t from = bits_from(at->start, block);
  const std::uint64_t z = ctrl_z_bits(buf + block, k) & from;
  const std::uint64_t line_ends = (m.cr | m.lf) & from;
  // As in pass_whole_block, at->start's bit when it lies in the block.
  const std::uint64_t start_bit = at->start >= block ? from & ~(from << 1) : 0;
  const std::uint64_t starts = (line_ends << 1 | start_bit) & from;
  const std::uint64_t ends = (m.cr | (m.lf & ~(m.cr << 1))) & from;
  if (ends == 0) return false;
  const auto first = static_cast<std::size_t>(__builtin_ctzll(ends));
  const auto last = static_cast<std::size_t>(63 ^ __builtin_clzll(ends));
  // The first line may have begun before the block.
  if ((z & bits_below(first)) != 0 &&
      (block + first - at->start >= k_short_data ||
       (at->start + 3 > block &&
        line_rules::kept_bytes_begin_template(buf + at->start,
                                              block + first - at->start)))) {
    return false;
  }
  // The lines after it that have one among their first three bytes.
  for (std::uint64_t odd = starts & (z | z >> 1 | z >> 2) & bits_below(last);
       odd != 0; odd &= odd - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(odd));
    const auto end =
        static_cast<std::size_t>(__builtin_ctzll(line_ends & ~bits_below(i)));
    if (line_rules::kept_bytes_begin_template(buf + block + i, end - i))
      return false;
  }
  // The line that goes on into the next block, found by its first line end.
  std::size_t after = 0;
  if ((z >> last) != 0) {
    // As for the end of the block above, a line further on.
    if (len - block <= k_block + k_reach) return false;
    const std::size_t begin = block + last + 1 + crlf_at(buf + block + last);
    const block_masks next = masks_of(buf + block + k_block, k);
    const std::uint64_t next_ends = next.cr | next.lf;
    if (next_ends == 0) return false;
    const std::size_t end =
        block + k_block + static_cast<std::size_t>(__builtin_ctzll(next_ends));
    if (end - begin >= k_short_data ||
        line_rules::kept_bytes_begin_template(buf + begin, end - begin)) {
      return false;
    }
    after = line_rules::span_with_line_end(buf, end);
  }
  // The rest as for a block without Ctrl-Z. The look may take look-alikes
  // before a line it stops at, which the look line by line takes again.
  std::size_t count = at->count;
  if (!long_line_passed(buf, block, at->start, ends, k, &count)) {
    return false;
  }
  const look_alike_take taken = *take;
  if (first_template(buf + block, len - block, take,
                     starts & marks_of(buf + block, k)) < k_block) {
    *take = taken;
    return false;
  }
  at->count = count + static_cast<std::size_t>(__builtin_popcountll(ends));
  at->start = block + last + 1 + crlf_at(buf + block + last);
  if (after != 0) {
    ++at->count;
    at->start = after;
  }
  return true;
}

// The blocks with Ctrl-Z in them that the loop below leaves aside: as
// pass_block_by_lines. Kept apart from the loop.
[[gnu::noinline]] VELKOR_WIDE_BITS_TARGET bool pass_block_aside(
    const char* buf, std::size_t len, std::size_t block, look_alike_take* take,
    const compared& k, pass_point* at) {
  return pass_block_with_ctrl_z(buf, len, block, take, k, at) ||
         pass_block_by_lines(buf, len, block, take, at);
}

// pass_over_wide itself.
VELKOR_WIDE_BITS_TARGET std::size_t wide_pass(const char* buf, std::size_t len,
                                              look_alike_take* take,
                                              std::size_t* start_at) {
  const std::size_t entry = *start_at;
  pass_point point{entry, 0};
  compared k = compared_bytes();
  if (len - point.start < k_reach) return 0;
  const std::size_t last_block = len - k_reach;
  std::size_t block = point.start;
  for (; block <= last_block; block += k_block) {
    const block_end end =
        pass_whole_block(buf, len, block, entry, take, k, &point);
    // A line that ended in the block leaves a shorter one going on.
    if (end == block_end::passed) continue;
    if (end == block_end::stopped) break;
    if (end == block_end::ctrl_z) {
      // A copy, so that point itself can stay in registers.
      pass_point by_lines = point;
      by_lines.start += after_crlf(buf, block, entry, by_lines.start);
      const bool go_on = pass_block_aside(buf, len, block, take, k, &by_lines);
      point = by_lines;
      if (!go_on) break;
      // The reader starts no line where after_crlf steps on, so no start
      // given back lies there: were one to, the pass would stop at it.
      if (after_crlf(buf, point.start, 0, point.start) != 0) break;
    }
    if (too_long(point, block)) break;
  }
  // Past the last block, the pass may stand where after_crlf steps on.
  if (block > last_block) {
    point.start += after_crlf(buf, block, entry, point.start);
  }
  *start_at = point.start;
  return point.count;
}

}  // namespace

#endif

std::size_t pass_over_wide(const char* buf, std::size_t len,
                           look_alike_take* take, std::size_t* start_at) {
#if defined(VELKOR_WIDE_PASS)
  return wide_pass(buf, len, take, start_at);
#else
  (void)buf;
  (void)len;
  (void)take;
  (void)start_at;
  return 0;
#endif
}

}  // namespace line_pass
