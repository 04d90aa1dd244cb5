#include "scan/line_class.h"

#include <cstring>

#include "scan/lanes.h"
#include "scan/line_rules.h"
#include "scan/look_alike.h"
#include "scan/scanf_rules.h"
#include "scan/template_shapes.h"

// Every matcher below walks the line as sscanf would: the text ends at the
// first NUL (line[length] is one), white space is the C locale's, and the
// count of a template stops at its first mismatch, so a template matches only
// when every conversion up to its last one succeeds. Literal text after the
// last conversion never changes the count and is not looked at.

namespace {

using namespace scanf_rules;
using namespace template_shapes;
using lanes::has_stop_in_78;
using line_rules::data_start;
using line_rules::k_data_starts;
using line_rules::k_long_data;
using line_rules::k_short_data;

// ---------------------------------------------------------------------------
// The general matcher: every line the fast readers give up on.

// After "<<< %s" or "--- %s": the plain form needs "(" after white space,
// the labelled form a label of one or more bytes up to a "(". Returns the
// byte after that "(", or null when neither form can go on.
const byte* name_and_label(const byte* p, bool* labelled, line_fields* out) {
  const byte* name = skip_space(p);
  const byte* name_stop = word_end(name);
  if (name_stop == name) return nullptr;
  out->name = view(name, name_stop);
  const byte* q = skip_space(name_stop);
  *labelled = *q != '(';
  if (*labelled) {
    // *q is neither "(" nor NUL, so the label is never empty.
    const byte* label_stop = run_until(q, '(');
    if (*label_stop != '(') return nullptr;
    out->label = view(q, label_stop);
    q = label_stop;
  }
  return q + 1;
}

// "<<< %s ( %[^)]) [ %ld %[^\n]\n" (4) and
// "<<< %s %[^(]( %[^)]) [ %ld %[^\n]\n" (5).
line_kind match_header(const byte* p, line_fields* out) {
  if (p[1] != '<' || p[2] != '<') return line_kind::other;
  bool labelled = false;
  const byte* q = name_and_label(p + 3, &labelled, out);
  if (q == nullptr) return line_kind::other;
  q = skip_space(q);
  const byte* comment_stop = run_until(q, ')');
  if (comment_stop == q || *comment_stop != ')') return line_kind::other;
  q = skip_space(comment_stop + 1);
  if (*q != '[') return line_kind::other;
  std::int64_t number = 0;
  q = read_number(q + 1, &number);
  if (q == nullptr) return line_kind::other;
  // The rest is one or more bytes before the newline, after white space
  // (which swallows any newline that comes first).
  if (*skip_space(q) == 0) return line_kind::other;
  return labelled ? line_kind::labelled_header : line_kind::header;
}

// "=== <%[^1-9]%d/%d> [ %ld %[^]] ===" (5); the continuation set's label is
// "%[^0-9]".
line_kind match_banner(const byte* p, template_set set, line_fields* out) {
  if (p[1] != '=' || p[2] != '=') return line_kind::other;
  const byte* q = skip_space(p + 3);
  if (*q != '<') return line_kind::other;
  const byte* label = ++q;
  const byte lowest_stop = set == template_set::continuation ? '0' : '1';
  while (*q != 0 && !(*q >= lowest_stop && *q <= '9')) ++q;
  if (q == label) return line_kind::other;
  out->label = view(label, q);
  std::int64_t part = 0;
  std::int64_t part_count = 0;
  std::int64_t number = 0;
  q = read_number(q, &part);
  if (q == nullptr || *q != '/') return line_kind::other;
  q = read_number(q + 1, &part_count);
  if (q == nullptr || *q != '>') return line_kind::other;
  q = skip_space(q + 1);
  if (*q != '[') return line_kind::other;
  q = read_number(q + 1, &number);
  if (q == nullptr) return line_kind::other;
  q = skip_space(q);
  if (*q == 0 || *q == ']') return line_kind::other;
  out->part = static_cast<std::int16_t>(part);
  out->part_count = static_cast<std::int16_t>(part_count);
  return line_kind::banner;
}

// "--- %s (%ld/%ld) ---" (3) and "--- %s %[^(](%ld/%ld) ---" (4); the copy
// set's "%d" keeps the same low 32 bits.
line_kind match_separator(const byte* p, line_fields* out) {
  if (p[1] != '-' || p[2] != '-') return line_kind::other;
  bool labelled = false;
  const byte* q = name_and_label(p + 3, &labelled, out);
  if (q == nullptr) return line_kind::other;
  std::int64_t number = 0;
  std::int64_t total = 0;
  q = read_number(q, &number);
  if (q == nullptr || *q != '/') return line_kind::other;
  if (read_number(q + 1, &total) == nullptr) return line_kind::other;
  out->number = static_cast<std::int32_t>(number);
  out->total = static_cast<std::int32_t>(total);
  return labelled ? line_kind::labelled_separator : line_kind::separator;
}

// What the first byte allows is the data line's rule (line_rules.h): the
// marks of a template begin one of either size.
inline bool data_line(const byte* p, std::size_t length) {
  if (length < k_short_data) return false;
  const data_start first = k_data_starts.of[p[0]];
  if (first == data_start::never) return false;
  if (has_stop_in_78(p)) return false;
  // The candidate runs to the first newline or NUL: 78 or 79 bytes.
  const byte after_78 = p[k_short_data];
  if (after_78 == '\n' || after_78 == 0) return true;
  if (first == data_start::short_only || after_78 == ' ' || after_78 == '\t')
    return false;
  // p[78] is not NUL, so p[79] lies within the line or is its terminator.
  const byte after_79 = p[k_long_data];
  return after_79 == '\n' || after_79 == 0;
}

// The text a C string made of text would hold: up to its first NUL.
std::string_view c_text(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// A line whose first three bytes may begin a template and that the fast
// readers gave up on: the general matcher, then the data line test.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
classify_unusual_line(const byte* p, std::size_t length, template_set set,
                      line_fields* out) {
  line_fields found;
  line_kind kind = line_kind::other;
  if (p[0] == '<')
    kind = match_header(p, &found);
  else if (p[0] == '=')
    kind = match_banner(p, set, &found);
  else
    kind = match_separator(p, &found);
  if (kind != line_kind::other) {
    if (out != nullptr) *out = found;
    return kind;
  }
  if (out != nullptr) *out = line_fields{};
  return data_line(p, length) ? line_kind::data : line_kind::other;
}

// Template lines are few next to data lines: each shape has its own reader
// kept out of line, so that the data path stays short and the common shape
// needs few registers. p begins with "---", "<<<" or "===". Without fields,
// kind_reader decides the class alone.
template <bool (*fast_reader)(const byte*, std::size_t, template_set,
                              line_fields*, line_kind*),
          bool (*kind_reader)(const byte*, std::size_t, template_set,
                              line_kind*)>
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
line_kind
classify_shape(const byte* p, std::size_t length, template_set set,
               line_fields* out) {
  line_kind kind = line_kind::other;
  if (out != nullptr) {
    if (fast_reader(p, length, set, out, &kind)) return kind;
  } else {
    if (kind_reader(p, length, set, &kind)) return kind;
  }
  // Rulers and quoted lines, most of the rest, need no general matcher.
  if (look_alike_lines::is_look_alike<false>(p, p + length)) {
    if (out != nullptr) *out = line_fields{};
    return line_kind::other;
  }
  return classify_unusual_line(p, length, set, out);
}

// A kind reader made of a fast reader, its fields thrown away.
template <bool (*fast_reader)(const byte*, std::size_t, template_set,
                              line_fields*, line_kind*)>
inline bool kind_by_fields(const byte* p, std::size_t length, template_set set,
                           line_kind* kind) {
  line_fields unused;
  return fast_reader(p, length, set, &unused, kind);
}

inline bool read_separator(const byte* p, std::size_t length, template_set,
                           line_fields* out, line_kind* kind) {
  return fast_separator(p, p + length, out, kind);
}

inline bool read_separator_kind(const byte* p, std::size_t length, template_set,
                                line_kind* kind) {
  return fast_separator_kind(p, p + length, kind);
}

inline bool read_header(const byte* p, std::size_t length, template_set,
                        line_fields* out, line_kind* kind) {
  return fast_header(p, p + length, out, kind);
}

inline bool read_banner(const byte* p, std::size_t, template_set set,
                        line_fields* out, line_kind* kind) {
  return fast_banner(p, set, out, kind);
}

// True when the label's text begins with "part", so that its first "part"
// stands at its start.
inline bool begins_with_part(std::string_view label) {
  return label.size() >= 4 && std::memcmp(label.data(), "part", 4) == 0;
}

// short_number for a run that ends at end at the latest.
inline const byte* short_number_within(const byte* p, const byte* end,
                                       std::int32_t* value) {
  const byte* q = p;
  unsigned magnitude = 0;
  unsigned digit = 0;
  while (q != end && (digit = digit_value(*q)) <= 9) {
    magnitude = magnitude * 10 + digit;
    ++q;
  }
  if (q == p || q - p > k_short_digits) return nullptr;
  *value = static_cast<std::int32_t>(magnitude);
  return q;
}

}  // namespace

line_kind classify_template_line(const char* line, std::size_t length,
                                 template_set set, line_fields* fields) {
  const auto* p = reinterpret_cast<const byte*>(line);
  if (p[0] == '-')
    return classify_shape<read_separator, read_separator_kind>(p, length, set,
                                                               fields);
  if (p[0] == '<')
    return classify_shape<read_header, kind_by_fields<read_header>>(
        p, length, set, fields);
  return classify_shape<read_banner, kind_by_fields<read_banner>>(p, length,
                                                                  set, fields);
}

line_kind classify_line(const char* line, std::size_t length, template_set set,
                        line_fields* fields) {
  const auto* p = reinterpret_cast<const byte*>(line);
  if (line_rules::may_begin_template(line)) {
    return classify_template_line(line, length, set, fields);
  }
  if (fields != nullptr) *fields = line_fields{};
  return data_line(p, length) ? line_kind::data : line_kind::other;
}

bool is_data_line(const char* line, std::size_t length) {
  return data_line(reinterpret_cast<const byte*>(line), length);
}

bool is_data_span(const char* text, std::size_t size) {
  // As data_line, with the line's end known from size instead of a
  // terminator: a line end or NUL right after 78 or 79 bytes ends the
  // candidate there.
  const auto* p = reinterpret_cast<const byte*>(text);
  if (size < k_short_data) return false;
  const data_start first = k_data_starts.of[p[0]];
  if (first == data_start::never) return false;
  if (has_stop_in_78(p)) return false;
  if (size == k_short_data) return true;
  const byte after_78 = p[k_short_data];
  if (after_78 == 0) return true;
  if (first == data_start::short_only || after_78 == ' ' || after_78 == '\t')
    return false;
  return size == k_long_data || p[k_long_data] == 0;
}

bool leading_word(const char* line, std::size_t length,
                  std::string_view* word) {
  const auto* p = reinterpret_cast<const byte*>(line);
  if (length < 4 || p[0] != '<' || p[1] != '<' || p[2] != '<') return false;
  const byte* begin = skip_space(p + 3);
  const byte* end = word_end(begin);
  if (end == begin) return false;
  if (word != nullptr) *word = view(begin, end);
  return true;
}

bool label_has_part(std::string_view label) {
  if (begins_with_part(label)) return true;
  return c_text(label).find("part") != std::string_view::npos;
}

namespace {

// part_designation for every label but the commonest.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
bool part_designation_in_full(std::string_view label, std::int16_t* part,
                              std::int16_t* part_count) {
  if (begins_with_part(label)) {
    // The common label, "part 2/3 ", read at once; anything else about it
    // is left to the literal reading below.
    const auto* q = reinterpret_cast<const byte*>(label.data() + 4);
    const auto* end =
        reinterpret_cast<const byte*>(label.data() + label.size());
    if (q != end && *q == ' ') ++q;
    std::int32_t first = 0;
    std::int32_t second = 0;
    q = short_number_within(q, end, &first);
    if (q != nullptr && q != end && *q == '/' &&
        short_number_within(q + 1, end, &second) != nullptr) {
      if (part != nullptr) *part = static_cast<std::int16_t>(first);
      if (part_count != nullptr)
        *part_count = static_cast<std::int16_t>(second);
      return true;
    }
  }
  const std::string_view text = c_text(label);
  const std::size_t at = text.find("part");
  if (at == std::string_view::npos) return false;
  // "part %d/%d" read from the first "part", within the label.
  const auto* q = reinterpret_cast<const byte*>(text.data() + at + 4);
  const auto* end = reinterpret_cast<const byte*>(text.data() + text.size());
  std::int64_t first = 0;
  std::int64_t second = 0;
  q = read_number(q, end, &first);
  if (q == nullptr || q == end || *q != '/') return false;
  if (read_number(q + 1, end, &second) == nullptr) return false;
  if (part != nullptr) *part = static_cast<std::int16_t>(first);
  if (part_count != nullptr) *part_count = static_cast<std::int16_t>(second);
  return true;
}

}  // namespace

bool part_designation(std::string_view label, std::int16_t* part,
                      std::int16_t* part_count) {
  // "part 1/3 ": one digit each, read without a call. Eight bytes
  // leave q[0, 3) in the label, one blank skipped or not.
  if (label.size() >= 8 && begins_with_part(label)) {
    const auto* q = reinterpret_cast<const byte*>(label.data() + 4);
    const auto* end =
        reinterpret_cast<const byte*>(label.data() + label.size());
    if (*q == ' ') ++q;
    if (is_digit(q[0]) && q[1] == '/' && is_digit(q[2]) &&
        (end - q == 3 || !is_digit(q[3]))) {
      if (part != nullptr) *part = static_cast<std::int16_t>(q[0] - '0');
      if (part_count != nullptr)
        *part_count = static_cast<std::int16_t>(q[2] - '0');
      return true;
    }
  }
  return part_designation_in_full(label, part, part_count);
}
