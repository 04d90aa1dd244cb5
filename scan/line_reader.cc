#include "scan/line_reader.h"

#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VELKOR_PORTABLE_SCAN)
#include <emmintrin.h>
#define VELKOR_READ_SSE2 1
#endif

namespace {

using byte = unsigned char;

constexpr char k_ctrl_z = 0x1A;

// A data line holds 78 or 79 bytes; most lines of a log are data lines.
constexpr std::size_t k_short_data = 78;
constexpr std::size_t k_long_data = 79;

// Bytes of the file's buffer that a line seen in place may need: the most
// a line can hold, its line end and the byte after a CR, rounded up for the
// 16-byte loads of the search.
constexpr std::size_t k_in_place_reach = 256;
constexpr std::size_t k_most_stored = k_line_limit - 1;

bool is_break(char c) { return c == '\n' || c == '\r' || c == k_ctrl_z; }

#if defined(VELKOR_READ_SSE2)
inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Lanes that hold LF, CR or Ctrl-Z.
inline unsigned break_mask(__m128i v) {
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(k_ctrl_z)));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// Lanes that hold a byte up to 0x1A: every break and NUL is one, text
// rarely has any other.
inline unsigned low_mask(__m128i v) {
  const __m128i over = _mm_subs_epu8(v, _mm_set1_epi8(k_ctrl_z));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())));
}

// True when no byte of p[0, size) is below 0x21, for size 78 or 79.
inline bool all_printable(const char* p, std::size_t size) {
  const __m128i lowest =
      _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(load16(p), load16(p + 16)),
                                _mm_min_epu8(load16(p + 32), load16(p + 48))),
                   load16(p + size - 16));
  const __m128i below = _mm_subs_epu8(_mm_set1_epi8(0x21), lowest);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(below, _mm_setzero_si128())) ==
         0xFFFF;
}
#else
inline bool all_printable(const char* p, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<byte>(p[i]) < 0x21) return false;
  }
  return true;
}
#endif

// Index of the first LF, CR or Ctrl-Z in p[0, n), or n.
std::size_t find_break(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(VELKOR_READ_SSE2)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = load16(p + i);
    if (low_mask(v) == 0) continue;
    const unsigned mask = break_mask(v);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    if (is_break(p[i])) return i;
  }
  return n;
}

// Index of the first LF, CR or Ctrl-Z in p[0, k_in_place_reach), all of
// which may be read; k_in_place_reach when there is none.
inline std::size_t find_break_in_reach(const char* p) {
#if defined(VELKOR_READ_SSE2)
  for (std::size_t i = 0; i < k_in_place_reach; i += 16) {
    const __m128i v = load16(p + i);
    if (low_mask(v) == 0) continue;
    const unsigned mask = break_mask(v);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return k_in_place_reach;
#else
  return find_break(p, k_in_place_reach);
#endif
}

inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The slow way, for every line that cannot be seen in place.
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

// A line seen in place whose first byte may begin a template: the
// templates read it as a string, so it goes into buffer.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
read_template_line(input_file* file, template_set set, char* buffer,
                   std::size_t size, std::size_t taken, line_view* line,
                   line_fields* fields) {
  std::memcpy(buffer, file->buf + file->cur, size);
  buffer[size] = '\n';
  buffer[size + 1] = '\0';
  file->cur += taken;
  line->text = buffer;
  line->size = size;
  line->newline = true;
  line->has_nul = std::strlen(buffer) != size + 1;
  return classify_line(buffer, size + 1, set, fields);
}

}  // namespace

char* read_log_line(char* buffer, int limit, input_file* file,
                    std::size_t* length) {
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

line_kind read_classified_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields) {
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
  if (is_line_end(p[k_short_data]) && all_printable(p, k_short_data)) {
    size = k_short_data;
  } else if (is_line_end(p[k_long_data]) && all_printable(p, k_long_data)) {
    size = k_long_data;
  } else {
    size = find_break_in_reach(p);
    if (size >= k_most_stored || p[size] == k_ctrl_z) {
      return read_into_buffer(file, set, buffer, line, fields);
    }
    printable = false;
  }
  const std::size_t taken =
      size + 1 + ((p[size] == '\r') & (p[size + 1] == '\n'));
  const char first = p[0];
  if (first == '<' || first == '=' || first == '-') {
    return read_template_line(file, set, buffer, size, taken, line, fields);
  }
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
