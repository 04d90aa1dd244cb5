// The line reader: read_log_line, and the reading of a line in place or
// into the caller's buffer with its class. One piece of some 490 lines:
// every way here must store exactly what read_log_line stores, and side by
// side they can be checked against it; the ways for the rare lines (Ctrl-Z,
// template lines, lines near the buffer's end) stay local functions kept
// out of line, so that the common way stays short.
#include "scan/line_reader.h"

#include <cstdint>
#include <cstring>

#include "scan/lanes.h"
#include "scan/line_pass.h"
#include "scan/line_rules.h"
#include "scan/look_alike.h"
#include "scan/template_shapes.h"

namespace {

using byte = unsigned char;

using lanes::find_break;
using lanes::find_break_in_reach;
using lanes::lowest_bit;
using line_rules::crlf_at;
using line_rules::is_data_line_of_printables;
using line_rules::is_line_end;
using line_rules::k_ctrl_z;
using line_rules::k_in_place_reach;
using line_rules::k_long_data;
using line_rules::k_most_stored;
using line_rules::k_short_data;
using line_rules::may_begin_template;
#if defined(VELKOR_SCAN_SSE2)
using lanes::sse2::break_mask;
using lanes::sse2::load16;
using lanes::sse2::low_mask;
#endif

// Finds where the line at p ends, p having k_in_place_reach bytes: its
// size before the line end, and whether all its bytes are above 0x20.
// False when read_log_line would do more than take it whole: a Ctrl-Z, or
// a line cut at the limit.
inline bool find_line_in_place(const char* p, std::size_t* size,
                               bool* printable) {
  // Data lines first: most lines are, and most of those have 79 bytes.
  if (is_line_end(p[k_long_data]) && lanes::all_printable(p, k_long_data)) {
    *size = k_long_data;
    *printable = true;
    return true;
  }
  if (is_line_end(p[k_short_data]) && lanes::all_printable(p, k_short_data)) {
    *size = k_short_data;
    *printable = true;
    return true;
  }
  *size = find_break_in_reach(p);
  *printable = false;
  return *size < k_most_stored && p[*size] != k_ctrl_z;
}

// For a line at p (k_in_place_reach bytes and one more readable) whose
// first break is a Ctrl-Z at p[size]: stores what read_log_line would, the
// Ctrl-Z bytes dropped, and returns the bytes the line spans with its line
// end; *plain tells whether every byte stored before the newline is above
// 0x20. 0, with nothing known stored, when the line is cut at the limit or
// does not end in reach.
std::size_t take_line_with_ctrl_z(const char* p, std::size_t size, char* buffer,
                                  std::size_t* length, bool* plain) {
#if defined(VELKOR_SCAN_SSE2)
  // Pieces go in 16-byte stores, each over what the one before brought
  // beyond its piece. A line too long for a store to stay in buffer is
  // left to the reader.
  constexpr std::size_t k_room = static_cast<std::size_t>(k_line_limit);
  if (size + 16 > k_room) return 0;
  const __m128i top = _mm_set1_epi8(0x20);
  auto low_of = [&top](__m128i v) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
  };
  unsigned low_seen = 0;
  // The first piece holds no break: its end was found before.
  for (std::size_t i = 0; i < size; i += 16) {
    const __m128i v = load16(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), v);
    const unsigned lanes = size - i >= 16 ? 0xFFFFu : (1u << (size - i)) - 1u;
    low_seen |= low_of(v) & lanes;
  }
  std::size_t from = size + 1;
  std::size_t stored = size;
  for (;;) {
    if (from + 16 > k_in_place_reach || stored + 16 > k_room) return 0;
    const __m128i v = load16(p + from);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + stored), v);
    // Every break is a low byte, and most pieces have none.
    const unsigned low = low_of(v);
    const unsigned breaks = low == 0 ? 0 : break_mask(v);
    if (breaks == 0) {
      low_seen |= low;
      from += 16;
      stored += 16;
      // The reader stops at the limit, even right before a line end.
      if (stored >= k_most_stored) return 0;
      continue;
    }
    const std::size_t at = lowest_bit(breaks);
    low_seen |= low & ((1u << at) - 1u);
    from += at;
    stored += at;
    if (stored >= k_most_stored) return 0;
    const char c = p[from];
    if (c == k_ctrl_z) {
      ++from;
      continue;
    }
    buffer[stored++] = '\n';
    buffer[stored] = '\0';
    *length = stored;
    *plain = low_seen == 0;
    return from + 1 + ((c == '\r') & (p[from + 1] == '\n'));
  }
#else
  std::memcpy(buffer, p, size);
  std::size_t stored = size;
  for (std::size_t i = size + 1; i < k_in_place_reach;) {
    const std::size_t piece = find_break(p + i, k_in_place_reach - i);
    // The reader stops at the limit, even right before a line end.
    if (stored + piece >= k_most_stored || i + piece == k_in_place_reach) {
      return 0;
    }
    std::memcpy(buffer + stored, p + i, piece);
    stored += piece;
    i += piece;
    const char c = p[i];
    if (c != k_ctrl_z) {
      *plain = true;
      for (std::size_t j = 0; j < stored; ++j) {
        if (static_cast<byte>(buffer[j]) <= 0x20) *plain = false;
      }
      buffer[stored++] = '\n';
      buffer[stored] = '\0';
      *length = stored;
      return i + 1 + ((c == '\r') & (p[i + 1] == '\n'));
    }
    ++i;
  }
  return 0;
#endif
}

// The slow way, for every line that cannot be read in place.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
read_into_buffer(input_file* file, template_set set, char* buffer,
                 line_view* line, line_fields* fields) {
  std::size_t length = 0;
  read_log_line(buffer, k_line_limit, file, &length);
  const bool newline = length != 0 && buffer[length - 1] == '\n';
  line->text = buffer;
  line->size = newline ? length - 1 : length;
  line->newline = newline;
  line->has_nul = std::strlen(buffer) != length;
  return classify_line(buffer, length, set, fields);
}

// read_into_buffer for a line at the file's position that find_line_in_place
// found to have a Ctrl-Z at p[size] first: taken in place when it can be,
// as read_log_line would.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
read_line_with_ctrl_z(input_file* file, template_set set, char* buffer,
                      std::size_t size, line_view* line, line_fields* fields) {
  std::size_t length = 0;
  bool plain = false;
  const std::size_t taken = take_line_with_ctrl_z(file->buf + file->cur, size,
                                                  buffer, &length, &plain);
  if (taken == 0) return read_into_buffer(file, set, buffer, line, fields);
  file->cur += taken;
  line->text = buffer;
  line->size = length - 1;
  line->newline = true;
  // Mostly a data line with a Ctrl-Z in it: classified as a line read in
  // place is.
  if (plain && !may_begin_template(buffer)) {
    line->has_nul = false;
    return is_data_line_of_printables(static_cast<byte>(buffer[0]), length - 1)
               ? line_kind::data
               : line_kind::other;
  }
  line->has_nul = std::strlen(buffer) != length;
  return classify_line(buffer, length, set, fields);
}

// read_template_line once the line is in buffer, has_nul telling whether
// a NUL stands in it.
inline line_kind finish_template_line(input_file* file, template_set set,
                                      char* buffer, std::size_t size,
                                      std::size_t taken, bool has_nul,
                                      line_view* line, line_fields* fields) {
  buffer[size] = '\n';
  buffer[size + 1] = '\0';
  file->cur += taken;
  line->text = buffer;
  line->size = size;
  line->newline = true;
  line->has_nul = has_nul;
  return classify_template_line(buffer, size + 1, set, fields);
}

// read_template_line for a line too long for its 16-byte pieces; kept
// apart so that the common way calls nothing before its class is decided.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
read_long_template_line(input_file* file, template_set set, char* buffer,
                        std::size_t size, std::size_t taken, line_view* line,
                        line_fields* fields) {
  const char* p = file->buf + file->cur;
  std::memcpy(buffer, p, size);
  const bool has_nul = std::memchr(p, 0, size) != nullptr;
  return finish_template_line(file, set, buffer, size, taken, has_nul, line,
                              fields);
}

// A line read in place whose first byte may begin a template: the
// templates read it as a string, so it goes into buffer.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
read_template_line(input_file* file, template_set set, char* buffer,
                   std::size_t size, std::size_t taken, line_view* line,
                   line_fields* fields) {
#if defined(VELKOR_SCAN_SSE2)
  // 16-byte pieces, the last reaching past the line: p has
  // k_in_place_reach bytes, and buffer room for every piece of a line this
  // short. The same loads tell whether a NUL stands in it.
  if (size + 16 > static_cast<std::size_t>(k_line_limit)) {
    return read_long_template_line(file, set, buffer, size, taken, line,
                                   fields);
  }
  const char* p = file->buf + file->cur;
  __m128i lowest = _mm_set1_epi8(-1);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m128i a = load16(p + i);
    const __m128i b = load16(p + i + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i + 16), b);
    lowest = _mm_min_epu8(lowest, _mm_min_epu8(a, b));
  }
  if (i + 16 <= size) {
    const __m128i v = load16(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), v);
    lowest = _mm_min_epu8(lowest, v);
    i += 16;
  }
  const __m128i last = load16(p + i);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), last);
  const __m128i zero = _mm_setzero_si128();
  const auto whole_nuls =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lowest, zero)));
  const auto last_nuls =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, zero)));
  const bool has_nul =
      (whole_nuls | (last_nuls & ((1u << (size - i)) - 1u))) != 0;
  return finish_template_line(file, set, buffer, size, taken, has_nul, line,
                              fields);
#else
  return read_long_template_line(file, set, buffer, size, taken, line, fields);
#endif
}

// read_template_line for a line at the file's position, k_in_place_reach
// bytes of which are buffered, that may begin a template and whose end is
// not yet known: 16-byte pieces go into buffer while their bytes are
// searched for the first LF, CR or Ctrl-Z and for NUL, as the reader would
// take the line. A line too long for the pieces to stay in buffer takes
// the way of one whose end is known.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
read_template_line_at(input_file* file, template_set set, char* buffer,
                      line_view* line, line_fields* fields) {
  const char* p = file->buf + file->cur;
#if defined(VELKOR_SCAN_SSE2)
  const __m128i zero = _mm_setzero_si128();
  unsigned nul_seen = 0;
  constexpr auto k_room = static_cast<std::size_t>(k_line_limit);
  for (std::size_t i = 0; i + 16 <= k_room; i += 16) {
    const __m128i v = load16(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), v);
    // Every break and NUL is a low byte, and most pieces have none.
    if (low_mask(v) == 0) continue;
    const auto nuls =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    const unsigned breaks = break_mask(v);
    if (breaks == 0) {
      nul_seen |= nuls;
      continue;
    }
    const std::size_t at = lowest_bit(breaks);
    const std::size_t size = i + at;
    if (p[size] == k_ctrl_z) {
      return read_line_with_ctrl_z(file, set, buffer, size, line, fields);
    }
    nul_seen |= nuls & ((1u << at) - 1u);
    return finish_template_line(file, set, buffer, size,
                                line_rules::span_with_line_end(p, size),
                                nul_seen != 0, line, fields);
  }
#endif
  const std::size_t size = find_break_in_reach(p);
  if (size >= k_most_stored) {
    return read_into_buffer(file, set, buffer, line, fields);
  }
  if (p[size] == k_ctrl_z) {
    return read_line_with_ctrl_z(file, set, buffer, size, line, fields);
  }
  return read_template_line(file, set, buffer, size,
                            line_rules::span_with_line_end(p, size), line,
                            fields);
}

}  // namespace

char* read_log_line(char* buffer, int limit, input_file* file,
                    std::size_t* length) {
  if (limit == k_line_limit && file->len - file->cur > k_in_place_reach) {
    // A line that lies whole in the buffer is copied at once.
    const char* p = file->buf + file->cur;
    std::size_t size = 0;
    bool printable = false;
    if (find_line_in_place(p, &size, &printable)) {
      std::memcpy(buffer, p, size);
      buffer[size] = '\n';
      buffer[size + 1] = '\0';
      file->cur += line_rules::span_with_line_end(p, size);
      *length = size + 1;
      return buffer;
    }
    if (size < k_most_stored && p[size] == k_ctrl_z) {
      bool plain = false;
      const std::size_t taken =
          take_line_with_ctrl_z(p, size, buffer, length, &plain);
      if (taken != 0) {
        file->cur += taken;
        return buffer;
      }
    }
  }
  std::size_t room = limit > 0 ? static_cast<std::size_t>(limit - 1) : 0;
  std::size_t stored = 0;
  while (room != 0) {
    if (file->cur == file->len && !fill_input(file)) break;
    std::size_t avail = file->len - file->cur;
    if (avail > room) avail = room;
    const char* p = file->buf + file->cur;
    std::size_t plain = find_break(p, avail);
    std::memcpy(buffer + stored, p, plain);
    stored += plain;
    room -= plain;
    file->cur += plain;
    if (plain == avail) continue;

    char c = p[plain];
    ++file->cur;
    if (c == k_ctrl_z) continue;
    buffer[stored++] = '\n';
    if (c == '\n') break;
    // A CR: a following LF belongs to it; any other byte starts the next
    // line. At the end of the file the indicator stays set.
    int next = get_input(file);
    if (next >= 0 && next != '\n') --file->cur;
    break;
  }
  buffer[stored] = '\0';
  *length = stored;
  if (file->eof && stored == 0) return nullptr;
  return buffer;
}

namespace {

// read_classified_line itself, kept inline for the loops that call it.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline line_kind
read_line(input_file* file, template_set set, char* buffer, line_view* line,
          line_fields* fields) {
  // In place only when the whole line, its line end and the byte after a
  // CR lie in the buffer; what read_log_line would do is then plain: no
  // refill, no Ctrl-Z, no cut, no end of the file.
  if (file->len - file->cur <= k_in_place_reach) {
    return read_into_buffer(file, set, buffer, line, fields);
  }
  const char* p = file->buf + file->cur;
  std::size_t size = 0;
  // Whether no byte before the end is below 0x21: no blank and no NUL.
  bool printable = true;
  // As find_line_in_place, but a line that may begin a template, which
  // goes into buffer, has its end found as it is copied there.
  if (is_line_end(p[k_long_data]) && lanes::all_printable(p, k_long_data)) {
    size = k_long_data;
  } else if (is_line_end(p[k_short_data]) &&
             lanes::all_printable(p, k_short_data)) {
    size = k_short_data;
  } else if (may_begin_template(p)) {
    return read_template_line_at(file, set, buffer, line, fields);
  } else {
    printable = false;
    size = find_break_in_reach(p);
    if (size >= k_most_stored || p[size] == k_ctrl_z) {
      if (size < k_most_stored) {
        return read_line_with_ctrl_z(file, set, buffer, size, line, fields);
      }
      return read_into_buffer(file, set, buffer, line, fields);
    }
  }
  const std::size_t taken = line_rules::span_with_line_end(p, size);
  if (printable && may_begin_template(p)) {
    return read_template_line(file, set, buffer, size, taken, line, fields);
  }
  const char first = p[0];
  line_kind kind = line_kind::other;
  bool has_nul = false;
  if (size >= k_short_data) {
    if (printable) {
      if (is_data_line_of_printables(static_cast<byte>(first), size)) {
        kind = line_kind::data;
      }
    } else if (is_data_span(p, size)) {
      kind = line_kind::data;
      has_nul = std::memchr(p, 0, size) != nullptr;
    }
  }
  // Other lines are never written, so whether they hold a NUL is not
  // looked for.
  file->cur += taken;
  line->text = p;
  line->size = size;
  line->newline = true;
  line->has_nul = has_nul;
  return kind;
}

}  // namespace

bool line_pass::read_separator_plain(input_file* file, line_fields* fields,
                                     line_kind* kind) {
  if (file->len - file->cur <= k_in_place_reach) return false;
  const char* p = file->buf + file->cur;
  if (!may_begin_template(p)) return false;
  // Where the reader would end the line; a Ctrl-Z or a cut needs it.
  const std::size_t size = find_break_in_reach(p);
  if (size >= k_most_stored || p[size] == k_ctrl_z) return false;
  const auto* text = reinterpret_cast<const byte*>(p);
  line_fields found;
  if (p[0] != '-' || !template_shapes::fast_separator_in_line(text, text + size,
                                                              &found, kind)) {
    // Told once, here: the reader would only tell it again.
    if (!look_alike_lines::is_look_alike<true>(text, text + size)) {
      return false;
    }
    found = line_fields{};
    *kind = line_kind::other;
  }
  *fields = found;
  file->cur += line_rules::span_with_line_end(p, size);
  return true;
}

line_kind read_classified_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields) {
  return read_line(file, set, buffer, line, fields);
}

line_kind read_ish_line_out_of_line(input_file* file, template_set set,
                                    char* buffer, line_view* line,
                                    line_fields* fields) {
  for (;;) {
    const line_kind kind = read_line(file, set, buffer, line, fields);
    if (kind != line_kind::other || file->eof) return kind;
    // Other lines come in runs.
    skip_other_lines(file);
  }
}
