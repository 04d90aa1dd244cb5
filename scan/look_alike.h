#pragma once
// Look-alikes: lines that begin like a template ("<<<", "===", "---") but
// that no template of any set matches and that are too short for a data
// line, such as rulers and banners quoted in a message. The test below
// looks only for bytes that every template needs, in the order it needs
// them, so it is exact one way: a line it calls a look-alike is an other
// line in every template set; one it does not may be anything.

#include <cstddef>
#include <string_view>

#include "scan/lanes.h"
#include "scan/line_rules.h"
#include "scan/scanf_rules.h"

namespace look_alike_lines {

using scanf_rules::byte;

// The first stop byte or NUL in p[0, end - p), or end when none; the
// bytes from line, at or before p, to end may be read. With padded, 16
// bytes from end on may be loaded too; else nothing from end on is.
template <bool padded>
inline const byte* first_before(const byte* line, const byte* p,
                                const byte* end, byte stop) {
#if defined(VELKOR_SCAN_SSE2)
  const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
  const __m128i zero = _mm_setzero_si128();
  const auto hits_at = [&stops, &zero](const byte* q) {
    const __m128i v = lanes::sse2::load16(q);
    return lanes::sse2::mask16(
        _mm_or_si128(_mm_cmpeq_epi8(v, stops), _mm_cmpeq_epi8(v, zero)));
  };
  for (; padded ? p < end : end - p >= 16; p += 16) {
    const unsigned hits = hits_at(p);
    if (hits != 0) {
      const byte* at = p + lanes::lowest_bit(hits);
      return at < end ? at : end;
    }
  }
  if (padded || p == end) return end;
  // The last bytes in one load that ends at end, those before p left out.
  if (end - line >= 16) {
    const unsigned hits =
        hits_at(end - 16) >> static_cast<unsigned>(16 - (end - p));
    return hits != 0 ? p + lanes::lowest_bit(hits) : end;
  }
#else
  (void)line;
#endif
  while (p < end && *p != stop && *p != 0) ++p;
  return p;
}

// Whether p[0, end - p) holds stop (before any NUL) from *at on, and
// where: *at is left just after it. The bytes from line on may be read,
// as for first_before.
template <bool padded>
inline bool holds(const byte* line, const byte** at, const byte* end,
                  byte stop) {
  const byte* q = first_before<padded>(line, *at, end, stop);
  if (q == end || *q != stop) return false;
  *at = q + 1;
  return true;
}

// Whether the text p[0, end - p) of a line that begins with three marks
// alike is a look-alike. end is where the text ends for the templates: its
// line end, or the terminator of the line copied out (a newline before it
// changes nothing here). A NUL ends the text before that.
//   header     "<<< %s ... ( %[^)]) [ ..."   needs "(", then ")", then "["
//   separator  "--- %s ... (%ld/%ld ..."     needs "(", then a digit and "/"
//   banner     "=== <%[^1-9]%d/%d> [ ..."    needs white space and "<",
//                                            then "/", then ">", then "["
// A line of 78 bytes or more without a blank, tab, newline or NUL among
// them is left to the general matcher: it may be a data line.
template <bool padded>
inline bool is_look_alike(const byte* p, const byte* end) {
  if (end - p >= static_cast<std::ptrdiff_t>(line_rules::k_short_data) &&
      !lanes::has_stop_in_78(p)) {
    return false;
  }
  const byte* q = p + 3;
  if (p[0] == '-') {
    if (!holds<padded>(p, &q, end, '(')) return true;
    // The byte before the "/" ends the first number.
    while (holds<padded>(p, &q, end, '/')) {
      if (scanf_rules::is_digit(q[-2])) return false;
    }
    return true;
  }
  if (p[0] == '<') {
    return !holds<padded>(p, &q, end, '(') || !holds<padded>(p, &q, end, ')') ||
           !holds<padded>(p, &q, end, '[');
  }
  while (q != end && scanf_rules::is_space(*q)) ++q;
  if (q == end || *q != '<') return true;
  ++q;
  return !holds<padded>(p, &q, end, '/') || !holds<padded>(p, &q, end, '>') ||
         !holds<padded>(p, &q, end, '[');
}

// For a line at p, avail bytes of the file's buffer from p on, that begins
// with three marks alike: true when the reader would read it as a
// look-alike, whole, its line end (LF or CR) before any Ctrl-Z and the
// byte after it in the buffer. Lines with Ctrl-Z in them are left to the
// reader, which drops those bytes.
inline bool reads_as_look_alike(const char* p, std::size_t avail) {
  // Room for the line, its line end and the loads past it.
  constexpr std::size_t k_room = line_rules::k_short_data + 18;
  if (avail < k_room) return false;
  const std::size_t size = lanes::find_break(p, line_rules::k_short_data);
  if (size == line_rules::k_short_data || p[size] == line_rules::k_ctrl_z)
    return false;
  const auto* text = reinterpret_cast<const byte*>(p);
  return is_look_alike<true>(text, text + size);
}

// For a look-alike at p, in place, that begins with "<<<": where the word
// that leading_word (scan/line_class.h) takes from the line as the reader
// stores it begins, or nullptr when it takes none. The line holds no
// Ctrl-Z and ends at a CR or LF, stored as a newline: white space either
// way, so the word ends at the line end at the latest.
inline const byte* word_in_place(const char* p) {
  const auto* q = reinterpret_cast<const byte*>(p) + 3;
  const auto line_end = [](byte c) { return c == '\r' || c == '\n'; };
  while (scanf_rules::is_space(*q) && !line_end(*q)) ++q;
  return *q == 0 || line_end(*q) ? nullptr : q;
}

inline bool has_leading_word(const char* p) {
  return word_in_place(p) != nullptr;
}

// The leading word of such a look-alike that has one.
inline std::string_view leading_word_in_place(const char* p) {
  const byte* word = word_in_place(p);
  return scanf_rules::view(word, scanf_rules::word_end(word));
}

}  // namespace look_alike_lines
