#pragma once
// The common shapes of template lines, one blank between the parts and
// short plain numbers, read in one pass. Each fast reader either decides the
// line exactly as the general matcher of the line classes would, or gives up
// (false) on the first byte that leaves the shape, and the general matcher
// then reads the line from its start.

#include <bit>

#include "scan/lanes.h"
#include "scan/line_class.h"
#include "scan/scanf_rules.h"

namespace template_shapes {

using namespace scanf_rules;

// end is the line's terminator: line[length].

// Nine digits always fit 32 bits; longer runs go to the general reader.
constexpr std::ptrdiff_t k_short_digits = 9;

inline unsigned digit_value(byte c) { return static_cast<unsigned>(c - '0'); }

// A plain run of one to nine digits at p: its value and the byte after it.
// Null when p holds no digit or the run is longer. The first three digits
// are taken apart from the loop: most numbers have no more.
inline const byte* short_number(const byte* p, std::int32_t* value) {
  unsigned magnitude = digit_value(p[0]);
  if (magnitude > 9) return nullptr;
  unsigned digit = digit_value(p[1]);
  if (digit > 9) {
    *value = static_cast<std::int32_t>(magnitude);
    return p + 1;
  }
  magnitude = magnitude * 10 + digit;
  digit = digit_value(p[2]);
  if (digit > 9) {
    *value = static_cast<std::int32_t>(magnitude);
    return p + 2;
  }
  magnitude = magnitude * 10 + digit;
  const byte* q = p + 3;
  // Wraps harmlessly on a long run, which is refused below.
  while ((digit = digit_value(*q)) <= 9) {
    magnitude = magnitude * 10 + digit;
    ++q;
  }
  if (q - p > k_short_digits) return nullptr;
  *value = static_cast<std::int32_t>(magnitude);
  return q;
}

inline const byte* skip_digits(const byte* p) {
  while (is_digit(*p)) ++p;
  return p;
}

// At most one blank at p, as a white space run that the next byte ends:
// the byte after it, or null when that byte is white space too.
inline const byte* one_blank(const byte* p) {
  if (*p == ' ') ++p;
  return is_space(*p) ? nullptr : p;
}

#if defined(VELKOR_SCAN_SSE2)
using lanes::sse2::load16;
using lanes::sse2::mask16;
#endif

// The first byte at or after p that is at most 0x20 (end's NUL is one).
inline const byte* first_low(const byte* p, const byte* end) {
#if defined(VELKOR_SCAN_SSE2)
  const __m128i top = _mm_set1_epi8(0x20);
  while (end - p >= 15) {
    const __m128i v = load16(p);
    const unsigned hits = mask16(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v));
    if (hits != 0) return p + std::countr_zero(hits);
    p += 16;
  }
#else
  (void)end;
#endif
  while (*p > 0x20) ++p;
  return p;
}

// The first stop byte or NUL at or after p.
inline const byte* first_of(const byte* p, const byte* end, byte stop) {
#if defined(VELKOR_SCAN_SSE2)
  const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
  while (end - p >= 15) {
    const __m128i v = load16(p);
    const unsigned hits = mask16(_mm_or_si128(
        _mm_cmpeq_epi8(v, stops), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    if (hits != 0) return p + std::countr_zero(hits);
    p += 16;
  }
#else
  (void)end;
#endif
  return run_until(p, stop);
}

// Name and label after "<<<" or "---" in the common shape: " name (" or
// " name label (". The byte after the "(", or null to give up.
inline const byte* fast_name_and_label(const byte* p, const byte* end,
                                       std::string_view* name,
                                       std::string_view* label) {
  if (p[0] != ' ' || p[1] <= 0x20) return nullptr;
  const byte* name_stop = first_low(p + 1, end);
  if (*name_stop != ' ' || name_stop[1] <= 0x20) return nullptr;
  *name = view(p + 1, name_stop);
  const byte* q = name_stop + 1;
  if (*q == '(') {
    *label = {};
    return q + 1;
  }
  const byte* label_stop = first_of(q, end, '(');
  if (*label_stop != '(') return nullptr;
  *label = view(q, label_stop);
  return label_stop + 1;
}

// "--- NAME (n/t" and "--- NAME label (n/t", p at "---". Fields go to out
// as they are read; the general matcher overwrites them all when this gives
// up.
// The "n/t" of a separator whose name and label out holds, q after its
// "(", and the separator's class.
inline bool separator_numbers(const byte* q, line_fields* out,
                              line_kind* kind) {
  q = short_number(q, &out->number);
  if (q == nullptr || *q != '/') return false;
  if (short_number(q + 1, &out->total) == nullptr) return false;
  out->part = 0;
  out->part_count = 0;
  *kind =
      out->label.empty() ? line_kind::separator : line_kind::labelled_separator;
  return true;
}

inline bool fast_separator(const byte* p, const byte* end, line_fields* out,
                           line_kind* kind) {
  const byte* q = fast_name_and_label(p + 3, end, &out->name, &out->label);
  if (q == nullptr) return false;
  return separator_numbers(q, out, kind);
}

// fast_separator for the class alone: each number may then be any plain
// run of digits, as the general matcher reads it.
inline bool fast_separator_kind(const byte* p, const byte* end,
                                line_kind* kind) {
  std::string_view name;
  std::string_view label;
  const byte* q = fast_name_and_label(p + 3, end, &name, &label);
  if (q == nullptr || !is_digit(*q)) return false;
  q = skip_digits(q + 1);
  if (*q != '/' || !is_digit(q[1])) return false;
  *kind = label.empty() ? line_kind::separator : line_kind::labelled_separator;
  return true;
}

// first_of for a line that ends at end, read in place: end itself
// when neither stop nor NUL comes before it. Bytes from end on are not
// looked at, but may be loaded: 16 after end must be readable.
inline const byte* first_of_before(const byte* p, const byte* end, byte stop) {
#if defined(VELKOR_SCAN_SSE2)
  const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
  for (; p < end; p += 16) {
    const __m128i v = load16(p);
    const unsigned hits = mask16(_mm_or_si128(
        _mm_cmpeq_epi8(v, stops), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    if (hits != 0) {
      const byte* at = p + std::countr_zero(hits);
      return at < end ? at : end;
    }
  }
  return end;
#else
  while (p < end && *p != stop && *p != 0) ++p;
  return p;
#endif
}

// fast_separator for the line p[0, end - p) read in place, end at its
// line end (LF or CR), with no Ctrl-Z before it and 16 bytes readable after
// it: decides it as fast_separator decides the line copied out with a
// newline and a NUL after it. Fields point into p.
inline bool fast_separator_in_line(const byte* p, const byte* end,
                                   line_fields* out, line_kind* kind) {
  // fast_name_and_label with the label's search kept within the line; the
  // line end is a low byte and no digit, so the other reads stop there as
  // they stop at the newline of the copy.
  const byte* q = p + 3;
  if (q[0] != ' ' || q[1] <= 0x20) return false;
  const byte* name_stop = first_low(q + 1, end);
  if (*name_stop != ' ' || name_stop[1] <= 0x20) return false;
  out->name = view(q + 1, name_stop);
  q = name_stop + 1;
  if (*q == '(') {
    out->label = {};
    ++q;
  } else {
    const byte* label_stop = first_of_before(q, end, '(');
    if (*label_stop != '(') return false;
    out->label = view(q, label_stop);
    q = label_stop + 1;
  }
  return separator_numbers(q, out, kind);
}

// "<<< NAME ( comment ) [ 123 rest" with or without a label; p at "<<<".
// Fields go to out as for a separator.
inline bool fast_header(const byte* p, const byte* end, line_fields* out,
                        line_kind* kind) {
  const byte* q = fast_name_and_label(p + 3, end, &out->name, &out->label);
  if (q == nullptr) return false;
  q = one_blank(q);
  if (q == nullptr || *q == ')' || *q == 0) return false;
  q = first_of(q, end, ')');
  if (*q != ')') return false;
  q = one_blank(q + 1);
  if (q == nullptr || *q != '[') return false;
  q = one_blank(q + 1);
  // The number is read but not kept, so its length does not matter.
  if (q == nullptr || !is_digit(*q)) return false;
  q = one_blank(skip_digits(q));
  if (q == nullptr || *q == 0) return false;
  out->number = 0;
  out->total = 0;
  out->part = 0;
  out->part_count = 0;
  *kind = out->label.empty() ? line_kind::header : line_kind::labelled_header;
  return true;
}

// "=== <label 1/3> [ 123 rest", p at "===". Fields go to out as for a
// separator.
inline bool fast_banner(const byte* p, template_set set, line_fields* out,
                        line_kind* kind) {
  const byte* q = one_blank(p + 3);
  if (q == nullptr || *q != '<') return false;
  const byte* label = ++q;
  const byte lowest_stop = set == template_set::continuation ? '0' : '1';
  const auto stop_span = static_cast<byte>('9' - lowest_stop);
  while (*q != 0 && static_cast<byte>(*q - lowest_stop) > stop_span) ++q;
  // A NUL that ends the label leaves no digit for the part number.
  if (q == label) return false;
  out->label = view(label, q);
  std::int32_t part = 0;
  std::int32_t part_count = 0;
  q = short_number(q, &part);
  if (q == nullptr || *q != '/') return false;
  q = short_number(q + 1, &part_count);
  if (q == nullptr || *q != '>') return false;
  q = one_blank(q + 1);
  if (q == nullptr || *q != '[') return false;
  q = one_blank(q + 1);
  if (q == nullptr || !is_digit(*q)) return false;
  q = one_blank(skip_digits(q));
  if (q == nullptr || *q == 0 || *q == ']') return false;
  out->name = {};
  out->number = 0;
  out->total = 0;
  out->part = static_cast<std::int16_t>(part);
  out->part_count = static_cast<std::int16_t>(part_count);
  *kind = line_kind::banner;
  return true;
}

}  // namespace template_shapes
