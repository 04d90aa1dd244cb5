#pragma once
// The rules of a line that every pass over lines keeps: how much of a line
// the reader stores, which bytes end a line and which it drops, and what
// the first bytes of a data line and of a template line are. Each rule is
// written here once; the passes, plain and wide, take it from here.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The room every caller gives a line, terminator included.
inline constexpr int k_line_limit = 255;

namespace line_rules {

// The most bytes the reader stores of a line: a longer line is cut there,
// and the rest is read as the next line.
inline constexpr std::size_t k_most_stored =
    static_cast<std::size_t>(k_line_limit) - 1;

// The reader drops every Ctrl-Z. It is also the highest of the bytes that
// can stop the reader (LF 0x0A, CR 0x0D, Ctrl-Z 0x1A), so that one test
// for bytes up to it finds them all.
inline constexpr char k_ctrl_z = 0x1A;

// A data line holds 78 or 79 bytes; most lines of a log are data lines.
inline constexpr std::size_t k_short_data = 78;
inline constexpr std::size_t k_long_data = 79;

// Bytes of the file's buffer that a line read in place may need: the most
// a line can hold, its line end and the byte after a CR, rounded up for
// the 16-byte loads of the search.
inline constexpr std::size_t k_in_place_reach = 256;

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

// Bit c set for the bytes that end a line, for a byte c below 32.
inline constexpr std::uint32_t k_line_end_bits = (1u << '\n') | (1u << '\r');

// True for LF, CR and Ctrl-Z: the bytes at which the reader stops storing.
inline bool is_break(char c) { return c == '\n' || c == '\r' || c == k_ctrl_z; }

// 1 when p[0] and p[1] are CR LF, which end a line as one, else 0; both
// may be read.
inline std::size_t crlf_at(const char* p) {
  static constexpr char k_crlf[2] = {'\r', '\n'};
  std::uint16_t pair = 0;
  std::uint16_t crlf = 0;
  std::memcpy(&pair, p, 2);
  std::memcpy(&crlf, k_crlf, 2);
  return pair == crlf;
}

// The bytes a line at p spans with its line end, which stands at p[end].
inline std::size_t span_with_line_end(const char* p, std::size_t end) {
  return end + 1 + crlf_at(p + end);
}

// The bytes of which a template line begins with three alike: "<<<",
// "===" or "---".
constexpr bool is_template_mark(char c) {
  return c == '<' || c == '=' || c == '-';
}

// Only a line that begins with "<<<", "===" or "---" can match a
// template; p[1] and p[2] may be its line end.
inline bool may_begin_template(const char* p) {
  const char c = p[0];
  return is_template_mark(c) && p[1] == c && p[2] == c;
}

// Whether the first three bytes the reader keeps of the line p[0, end),
// its Ctrl-Z bytes dropped, begin like a template; its line end p[end]
// stands in for those it lacks.
inline bool kept_bytes_begin_template(const char* p, std::size_t end) {
  char first[3] = {p[end], p[end], p[end]};
  std::size_t n = 0;
  for (std::size_t i = 0; i < end && n < 3; ++i) {
    if (p[i] != k_ctrl_z) first[n++] = p[i];
  }
  return may_begin_template(first);
}

// The first byte of a data line: these begin one of either size...
constexpr bool begins_data_line(unsigned char c) {
  return c >= 0x21 && c <= 0x7C;
}

// ... and these only one of 78 bytes.
constexpr bool begins_short_data_line_only(unsigned char c) {
  return c == 0xA1 || c == 0xA3;
}

// The data line test for a line of size bytes none of which is below 0x21
// (no blank, tab, newline or NUL): its first byte and its size decide.
inline bool is_data_line_of_printables(unsigned char first, std::size_t size) {
  if (begins_data_line(first))
    return size == k_short_data || size == k_long_data;
  return size == k_short_data && begins_short_data_line_only(first);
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

// The table, built at compile time from the rules above.
constexpr data_start_table make_data_start_table() {
  data_start_table table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if (is_template_mark(static_cast<char>(b))) {
      table.of[c] = data_start::template_mark;
    } else if (begins_data_line(b)) {
      table.of[c] = data_start::any_size;
    } else if (begins_short_data_line_only(b)) {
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
  *taken = span_with_line_end(p, size);
  return size;
}

}  // namespace line_rules
