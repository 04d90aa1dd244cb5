#pragma once
// Reads one line of a log or temporary file, whatever its line ends.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VELKOR_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "platform/input_file.h"
#include "scan/line_class.h"

// The room every caller gives a line, terminator included.
inline constexpr int k_line_limit = 255;

// Reads one line into buffer (room for limit bytes): CR LF, LF and a bare CR
// each end a line and become one newline, Ctrl-Z is dropped, and a line is cut
// after limit - 1 bytes. Stores the number of bytes before the terminator in
// *length. Returns null when the end of the file came before anything was
// stored. The caller must test file->eof after every call and, when it is
// set, not use the text; file->error tells a read failure from the end.
char* read_log_line(char* buffer, int limit, input_file* file,
                    std::size_t* length);

// Passes over the lines from the file's position that are other lines in
// every template set, read whole: not data lines, not beginning with "<<<",
// "===" or "---", shorter than the line limit, without Ctrl-Z, and lying
// wholly in the file's buffer. Returns
// how many; the file is left at the first line not passed over. Reads
// nothing from the file and never sets its indicators.
std::size_t skip_other_lines(input_file* file);

// A line as read_log_line returns it, seen where it lies.
struct line_view {
  const char* text = nullptr;  // its first byte
  std::size_t size = 0;        // bytes before the line end
  bool newline = false;        // a line end followed: read as one newline
  bool has_nul = false;        // a NUL stands in it, ending it as a string;
                               // not looked for in other lines
};

// Reads one line as read_log_line(buffer, k_line_limit, ...) does and
// classifies it with set as classify_line does. A line that begins with
// "<<<", "===" or "---" is always in buffer, NUL-terminated after its
// newline, and the fields point into it; any other line may be left in the
// file's buffer,
// valid until the next read of the file. fields are set for header, banner
// and separator lines only. The caller tests file->eof as after
// read_log_line.
line_kind read_classified_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields);

// Reads lines as read_classified_line does until one is not an other line
// or the file ends, and returns that one.
inline line_kind read_ish_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields);

// read_ish_line for every case but the data line taken inline below.
line_kind read_ish_line_out_of_line(input_file* file, template_set set,
                                    char* buffer, line_view* line,
                                    line_fields* fields);

// Reads the line at the file's position as read_ish_line would when it is
// a separator of the common shape ("--- NAME (n/t" or "--- NAME label (n/t",
// one blank apart, numbers of at most nine digits) lying whole in the
// file's buffer: sets *fields, pointing into the file's buffer until its
// next read, and *kind. False, with nothing read, for any other line.
bool read_separator_in_place(input_file* file, line_fields* fields,
                             line_kind* kind);

namespace line_reader_inline {

// A data line holds 78 or 79 bytes; most lines of a log are data lines.
inline constexpr std::size_t k_short_data = 78;
inline constexpr std::size_t k_long_data = 79;

// Bytes of the file's buffer that a line seen in place may need: the most
// a line can hold, its line end and the byte after a CR, rounded up for the
// 16-byte loads of the search.
inline constexpr std::size_t k_in_place_reach = 256;

// True when no byte of p[0, size) is below 0x21, for size 78 or 79.
inline bool all_printable(const char* p, std::size_t size) {
#if defined(__SSE2__) && !defined(VELKOR_PORTABLE_SCAN)
  auto load = [](const char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  const __m128i lowest =
      _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(load(p), load(p + 16)),
                                _mm_min_epu8(load(p + 32), load(p + 48))),
                   load(p + size - 16));
  const __m128i below = _mm_subs_epu8(_mm_set1_epi8(0x21), lowest);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(below, _mm_setzero_si128())) ==
         0xFFFF;
#else
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(p[i]) < 0x21) return false;
  }
  return true;
#endif
}

// The bytes that end a line, LF and CR: one load tells.
struct line_end_table {
  bool of[256];
};

// The table, built at compile time.
constexpr line_end_table make_line_end_table() {
  line_end_table table{};
  table.of[static_cast<unsigned char>('\n')] = true;
  table.of[static_cast<unsigned char>('\r')] = true;
  return table;
}

inline constexpr line_end_table k_line_ends = make_line_end_table();

// True for LF and CR.
inline bool is_line_end(char c) {
  return k_line_ends.of[static_cast<unsigned char>(c)];
}

// 1 when p[0] and p[1] are CR LF, else 0; both may be read.
inline std::size_t crlf_at(const char* p) {
  static constexpr char k_crlf[2] = {'\r', '\n'};
  std::uint16_t pair = 0;
  std::uint16_t crlf = 0;
  std::memcpy(&pair, p, 2);
  std::memcpy(&crlf, k_crlf, 2);
  return pair == crlf;
}

// What the first byte of a line of 78 or 79 bytes above 0x20 says of it.
enum class data_start : unsigned char {
  never,          // no data line
  any_size,       // a data line
  short_only,     // a data line when 78 bytes long
  template_mark,  // a data line unless the next two bytes are the same
};

// What each first byte says.
struct data_start_table {
  data_start of[256];
};

// The table, built at compile time from the data line's rule of its first
// byte (is_data_line_of_printables) and the template marks.
constexpr data_start_table make_data_start_table() {
  data_start_table table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c == '<' || c == '=' || c == '-') {
      table.of[c] = data_start::template_mark;
    } else if (c >= 0x21 && c <= 0x7C) {
      table.of[c] = data_start::any_size;
    } else if (c == 0xA1 || c == 0xA3) {
      table.of[c] = data_start::short_only;
    } else {
      table.of[c] = data_start::never;
    }
  }
  return table;
}

inline constexpr data_start_table k_data_starts = make_data_start_table();

// For a line of size bytes (78 or 79), all above 0x20, at p with its line
// end after it: size when its first bytes make it a data line, else 0.
// Sets *taken to the bytes it spans with its line end.
inline std::size_t data_line_by_start(const char* p, std::size_t size,
                                      std::size_t* taken) {
  const data_start start = k_data_starts.of[static_cast<unsigned char>(p[0])];
  if (start != data_start::any_size) {
    if (start == data_start::never) return 0;
    if (start == data_start::short_only && size != k_short_data) return 0;
    // p[0] == p[1] == p[2] from one load, so that p[0] need not be kept.
    std::uint16_t first_two = 0;
    std::uint16_t next_two = 0;
    std::memcpy(&first_two, p, 2);
    std::memcpy(&next_two, p + 1, 2);
    if (start == data_start::template_mark && first_two == next_two) return 0;
  }
  *taken = size + 1 + crlf_at(p + size);
  return size;
}

}  // namespace line_reader_inline

// The size of the data line without low bytes that the file's buffer holds
// whole at its position, as read_ish_line would take it in place; 0 for any
// other line. Sets *taken to the bytes it spans with its line end.
inline std::size_t data_line_in_place(const input_file* file,
                                      std::size_t* taken) {
  using namespace line_reader_inline;
  if (file->len - file->cur <= k_in_place_reach) return 0;
  const char* p = file->buf + file->cur;
  // The longer size first: most data lines have it. A line of one size
  // never passes the test of the other.
  std::size_t size = 0;
  if (is_line_end(p[k_long_data]) && all_printable(p, k_long_data)) {
    size = k_long_data;
  } else if (is_line_end(p[k_short_data]) && all_printable(p, k_short_data)) {
    size = k_short_data;
  } else {
    return 0;
  }
  return data_line_by_start(p, size, taken);
}

inline line_kind read_ish_line(input_file* file, template_set set, char* buffer,
                               line_view* line, line_fields* fields) {
  // Most ish lines are data lines of 78 or 79 bytes without low bytes, seen
  // in place; anything else takes the whole way.
  std::size_t taken = 0;
  if (const std::size_t size = data_line_in_place(file, &taken); size != 0) {
    line->text = file->buf + file->cur;
    line->size = size;
    line->newline = true;
    line->has_nul = false;
    file->cur += taken;
    return line_kind::data;
  }
  return read_ish_line_out_of_line(file, set, buffer, line, fields);
}
