#pragma once
// One line told (classified) from its bytes in place in the file's buffer,
// as read_ish_line with the copy set would read it, for the wide loops
// that take lines side by side. Internal to them: only files built for
// AVX2 through VELKOR_WIDE_TARGET include it for use.

#include "scan/data_line_wide.h"

#if defined(VELKOR_WIDE_PASS)

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/line_rules.h"

namespace line_pass::told_lines {

using line_rules::k_ctrl_z;
using line_rules::k_most_stored;
// A line with Ctrl-Z in it is told only when it ends in three loads.
constexpr std::size_t k_ctrl_z_reach = 96;

// A line as read_ish_line would read it, told from its bytes. Small, so
// that it comes back in a register.
struct told_line {
  bool known = false;   // false: it cannot be told here
  bool ctrl_z = false;  // Ctrl-Z bytes stand in it, which the reader drops
  line_kind kind = line_kind::other;
  std::uint8_t end = 0;    // where its line end stands
  std::uint16_t span = 0;  // the bytes it spans with its line end
};

// A line told, its line end at p[end].
inline told_line told(line_kind kind, const char* p, std::size_t end,
                      bool ctrl_z = false) {
  return {true, ctrl_z, kind, static_cast<std::uint8_t>(end),
          static_cast<std::uint16_t>(line_rules::span_with_line_end(p, end))};
}

// The Ctrl-Z bytes of p[0, end), end below k_ctrl_z_reach: bits of p[0, 64)
// and of p[64, 96).
struct ctrl_z_bits {
  std::uint64_t low;
  std::uint32_t high;
};

VELKOR_WIDE_TARGET inline ctrl_z_bits ctrl_z_of(const char* p,
                                                std::size_t end) {
  const std::uint64_t low = std::uint64_t{equal_lanes(load32(p), k_ctrl_z)} |
                            std::uint64_t{equal_lanes(load32(p + 32), k_ctrl_z)}
                                << 32;
  const std::uint32_t high = equal_lanes(load32(p + 64), k_ctrl_z);
  if (end >= 64) {
    return {low, high & ((std::uint32_t{1} << (end - 64)) - 1u)};
  }
  return {low & ((std::uint64_t{1} << end) - 1u), 0};
}

// The byte the reader keeps at rank n (0, 1 or 2) of a line whose Ctrl-Z
// bytes are bits of p[0, 64), fewer than 62 of them; past its text, its
// line end.
inline char kept_byte(const char* p, std::uint64_t ctrl_z, unsigned n) {
  std::uint64_t kept = ~ctrl_z;
  for (; n != 0; --n) kept &= kept - 1;
  return p[__builtin_ctzll(kept)];
}

// tell_line for a line with a byte up to 0x1A before its line end: told
// when it holds Ctrl-Z bytes and the bytes it keeps, none below 0x21, make
// a data line or a short other line, or when it is short, another control
// byte in it and no Ctrl-Z, and not like a template.
[[gnu::noinline]] VELKOR_WIDE_TARGET inline told_line tell_low_line(
    const char* p) {
  using namespace line_rules;
  bool odd = false;
  bool blank = false;
  bool ctrl_z = false;
  std::size_t end = 0;
  for (std::size_t at = 0;; at += 32) {
    if (at >= k_most_stored) return {};
    const __m256i v = load32(p + at);
    const std::uint32_t ends = line_end_lanes(v);
    const std::uint32_t before =
        ends == 0 ? ~std::uint32_t{0}
                  : (std::uint32_t{1} << __builtin_ctz(ends)) - 1u;
    const std::uint32_t zs = equal_lanes(v, k_ctrl_z) & before;
    ctrl_z |= zs != 0;
    odd |= (lanes_up_to(v, k_ctrl_z) & before & ~zs) != 0;
    blank |= (lanes_up_to(v, ' ') & before & ~zs) != 0;
    if (ends != 0) {
      end = at + static_cast<std::size_t>(__builtin_ctz(ends));
      break;
    }
  }
  if (!ctrl_z) {
    // A NUL or another control byte: only a short line that cannot be a
    // template is sure to be an other line.
    if (end >= k_short_data || end >= k_most_stored || may_begin_template(p)) {
      return {};
    }
    return told(line_kind::other, p, end);
  }
  if (odd || end >= k_ctrl_z_reach) return {};
  const ctrl_z_bits bits = ctrl_z_of(p, end);
  const std::size_t kept =
      end - static_cast<std::size_t>(__builtin_popcountll(bits.low) +
                                     __builtin_popcount(bits.high));
  // A shorter text is looked at only for a template's start.
  if (__builtin_popcountll(bits.low) > 60) return {};
  const char first = kept_byte(p, bits.low, 0);
  const char second = kept_byte(p, bits.low, 1);
  const char third = kept_byte(p, bits.low, 2);
  if (line_rules::is_template_mark(first) && second == first &&
      third == first) {
    return {};
  }
  if (kept < k_short_data) return told(line_kind::other, p, end, true);
  if (blank) return {};
  return told(line_rules::is_data_line_of_printables(
                  static_cast<unsigned char>(first), kept)
                  ? line_kind::data
                  : line_kind::other,
              p, end, true);
}

// tell_low_line for the common line with Ctrl-Z bytes in it: a data line
// once they are dropped, its line end in p[64, 96), no other byte below
// 0x21 before it. Told in three loads; unknown for any other line.
[[gnu::always_inline]] VELKOR_WIDE_TARGET inline told_line ctrl_z_data_line_at(
    const char* p) {
  const std::size_t end = ctrl_z_data_line_end(p);
  if (end == 0) return {};
  return told(line_kind::data, p, end, true);
}

// ctrl_z_data_line_at kept out of the loops that seldom meet such a line.
[[gnu::noinline]] VELKOR_WIDE_TARGET inline told_line tell_ctrl_z_data_line(
    const char* p) {
  return ctrl_z_data_line_at(p);
}

// Copies p[0, size) to to in 32-byte pieces, writing up to 31 bytes more.
VELKOR_WIDE_TARGET inline void copy_pieces(char* to, const char* p,
                                           std::size_t size) {
  for (std::size_t at = 0; at < size; at += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at), load32(p + at));
  }
}

// The class-only reading of a separator's common shape ("--- NAME (n/t"
// or "--- NAME label (n/t") for a plain line at p that begins with "---",
// its line end at p[end]: what the class-only reader of the line classes
// decides on the line as the reader stores it, or false where that reader
// gives up. Every byte it looks at lies at or before the line end, which
// stops each run as the stored newline would.
VELKOR_WIDE_TARGET inline bool separator_in_place(const char* p,
                                                  std::size_t end,
                                                  line_kind* kind) {
  // The two loads below hold bytes 0 to 63: the line end must be one.
  if (end > 63 || p[3] != ' ') return false;
  const __m256i head = load32(p);
  const __m256i tail = load32(p + 32);
  // The line end is the last low byte looked at.
  const std::uint64_t within = ~std::uint64_t{0} >> (63 - end);
  const std::uint64_t low = (std::uint64_t{lanes_up_to(head, ' ')} |
                             std::uint64_t{lanes_up_to(tail, ' ')} << 32) &
                            within;
  const std::uint64_t parens = (std::uint64_t{equal_lanes(head, '(')} |
                                std::uint64_t{equal_lanes(tail, '(')} << 32) &
                               (within >> 1);
  // A name of one or more bytes above 0x20 after one blank, one blank
  // after it and no other white space.
  if ((low >> 4 & 1) != 0) return false;
  const auto name_stop =
      static_cast<std::size_t>(__builtin_ctzll(low >> 5)) + 5;
  if (p[name_stop] != ' ' || (low >> (name_stop + 1) & 1) != 0) return false;
  std::size_t q = name_stop + 1;
  const bool labelled = p[q] != '(';
  if (labelled) {
    const std::uint64_t after = parens >> q;
    if (after == 0) return false;
    q += static_cast<std::size_t>(__builtin_ctzll(after));
  }
  ++q;
  auto digit = [p](std::size_t at) {
    return static_cast<unsigned char>(p[at] - '0') <= 9;
  };
  if (!digit(q)) return false;
  while (digit(q)) ++q;
  if (p[q] != '/' || !digit(q + 1)) return false;
  *kind = labelled ? line_kind::labelled_separator : line_kind::separator;
  return true;
}

// The room a template line is read in: the longest line stored, its
// newline and NUL, and the bytes past them that copy_pieces writes.
constexpr std::size_t k_template_room = k_most_stored + 2 + 32;

// How the line at p (more than k_in_place_reach bytes buffered from p on)
// reads, as read_ish_line with the copy set would read it; room
// (k_template_room bytes) gets a template line's text.
[[gnu::always_inline]] VELKOR_WIDE_TARGET inline told_line tell_line(
    const char* p, char* room) {
  using namespace line_rules;
  std::size_t taken = 0;
  if (const std::size_t size = data_line_at_wide(p, &taken); size != 0) {
    return {true, false, line_kind::data, static_cast<std::uint8_t>(size),
            static_cast<std::uint16_t>(taken)};
  }
  // Every line end is a byte up to 0x1A; a line with no other one before
  // its end is plain.
  std::size_t end = 0;
  for (std::size_t at = 0;; at += 32) {
    if (at >= k_most_stored) return {};
    const std::uint32_t low = lanes_up_to(load32(p + at), k_ctrl_z);
    if (low == 0) continue;
    end = at + static_cast<std::size_t>(__builtin_ctz(low));
    if (!is_line_end(p[end])) {
      if (p[end] == k_ctrl_z) {
        const told_line line = tell_ctrl_z_data_line(p);
        if (line.known) return line;
      }
      return tell_low_line(p);
    }
    break;
  }
  if (end >= k_most_stored) return {};
  if (may_begin_template(p)) {
    line_kind kind = line_kind::other;
    if (p[0] == '-' && separator_in_place(p, end, &kind)) {
      return told(kind, p, end);
    }
    // The templates read a string: the line as the reader stores it.
    copy_pieces(room, p, end);
    room[end] = '\n';
    room[end + 1] = '\0';
    return told(
        classify_template_line(room, end + 1, template_set::copy, nullptr), p,
        end);
  }
  if ((end == k_short_data || end == k_long_data) && is_data_span(p, end)) {
    return told(line_kind::data, p, end);
  }
  return told(line_kind::other, p, end);
}

// Whether p[0, size) and q[0, size) hold the same bytes; both may be read
// in 32-byte loads to a bound past size.
VELKOR_WIDE_TARGET inline bool same_prefix(const char* p, const char* q,
                                           std::size_t size) {
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i x = _mm256_xor_si256(load32(p + at), load32(q + at));
    if (_mm256_testz_si256(x, x) == 0) return false;
  }
  if (at == size) return true;
  const std::uint32_t same = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(p + at), load32(q + at))));
  const std::uint32_t wanted = (std::uint32_t{1} << (size - at)) - 1u;
  return (same & wanted) == wanted;
}

// The text the reader keeps of a line with Ctrl-Z bytes told at p, into
// room (k_ctrl_z_reach + 32 bytes): its bytes but the Ctrl-Z ones.
// Returns its size.
VELKOR_WIDE_TARGET inline std::size_t kept_text(const char* p, std::size_t end,
                                                char* room) {
  const ctrl_z_bits bits = ctrl_z_of(p, end);
  std::size_t size = 0;
  std::size_t from = 0;
  for (std::uint64_t z = bits.low; z != 0; z &= z - 1) {
    const auto at = static_cast<std::size_t>(__builtin_ctzll(z));
    copy_pieces(room + size, p + from, at - from);
    size += at - from;
    from = at + 1;
  }
  for (std::uint32_t z = bits.high; z != 0; z &= z - 1) {
    const std::size_t at = 64 + static_cast<std::size_t>(__builtin_ctz(z));
    copy_pieces(room + size, p + from, at - from);
    size += at - from;
    from = at + 1;
  }
  if (from < end) {
    copy_pieces(room + size, p + from, end - from);
    size += end - from;
  }
  return size;
}

// Whether two ish lines told at p and q are stored alike by the reader.
// Neither holds a NUL: a line told so is a data line or a template line.
[[gnu::noinline]] VELKOR_WIDE_TARGET inline bool same_stored(const char* p,
                                                             told_line x,
                                                             const char* q,
                                                             told_line y) {
  if (!x.ctrl_z && !y.ctrl_z) {
    return x.end == y.end && same_prefix(p, q, x.end);
  }
  char x_room[k_ctrl_z_reach + 32];
  char y_room[k_ctrl_z_reach + 32];
  const char* x_text = p;
  const char* y_text = q;
  std::size_t x_size = x.end;
  std::size_t y_size = y.end;
  if (x.ctrl_z) {
    x_size = kept_text(p, x.end, x_room);
    x_text = x_room;
  }
  if (y.ctrl_z) {
    y_size = kept_text(q, y.end, y_room);
    y_text = y_room;
  }
  return x_size == y_size && same_prefix(x_text, y_text, x_size);
}

// The next ish line from *p on, passing over other lines, while each can
// be told before end: unknown when one cannot, else *p is at the ish line.
[[gnu::always_inline]] VELKOR_WIDE_TARGET inline told_line next_ish_line(
    const char** p, const char* end, char* room) {
  for (const char* at = *p; at < end;) {
    const told_line line = tell_line(at, room);
    if (!line.known) return line;
    if (line.kind != line_kind::other) {
      *p = at;
      return line;
    }
    at += line.span;
  }
  return {};
}

}  // namespace line_pass::told_lines

#endif
