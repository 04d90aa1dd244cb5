/*
 * Classifies a line by running sscanf with fixed templates and accepting a template only when its
 * full count of conversions succeeds. The entry point tries header, banner and separator in that
 * order and tests for a data line last; the first match decides. The helpers write to the caller's
 * fields only after a match, so a failed attempt leaves nothing behind for the next. The template
 * set changes only banners and separators.
 */
#include "support/sscanf_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for any conversion of a line of at most 254 bytes.
constexpr std::size_t k_room = 256;

// The conversions carry no width, so this limit is what keeps them inside their buffers: 254 bytes
// plus the NUL is 255, below k_room.
void check_line(const char* line) {
  if (std::strlen(line) >= k_room - 1) {
    std::fprintf(stderr, "reference: line longer than 254 bytes\n");
    std::abort();
  }
}

// "<<< a.b (c) [ 12 bytes" fills four conversions. With "part 1/2" before the parenthesis the
// first template stops after the name, and the second stores the label as "part 1/2 ", trailing
// blank included. Something must follow the number, or the count falls short.
line_kind header(const char* line, reference_fields* out) {
  char name[k_room];
  char label[k_room];
  char comment[k_room];
  char rest[k_room];
  long number = 0;
  if (std::sscanf(line, "<<< %s ( %[^)]) [ %ld %[^\n]\n", name, comment,
                  &number, rest) == 4) {
    out->name = name;
    return line_kind::header;
  }
  if (std::sscanf(line, "<<< %s %[^(]( %[^)]) [ %ld %[^\n]\n", name, label,
                  comment, &number, rest) == 5) {
    out->name = name;
    out->label = label;
    return line_kind::labelled_header;
  }
  return line_kind::other;
}

// The sets differ in where the label ends. In "=== <abc 01/10> [ 5 x] ===" the start and copy sets
// read the label "abc 0", continuation reads "abc "; the part is 1 in each case. Text after the
// fifth conversion cannot change the count, so a missing "] ===" still matches.
line_kind banner(const char* line, template_set set, reference_fields* out) {
  char label[k_room];
  char rest[k_room];
  int part = 0;
  int part_count = 0;
  long number = 0;
  int count = 0;
  switch (set) {
    case template_set::start:
      count = std::sscanf(line, "=== <%[^1-9]%d/%d> [ %ld %[^]] ===\n", label,
                          &part, &part_count, &number, rest);
      break;
    case template_set::continuation:
      count = std::sscanf(line, "=== <%[^0-9]%d/%d> [ %ld %[^]] ===", label,
                          &part, &part_count, &number, rest);
      break;
    case template_set::copy:
      count = std::sscanf(line, "=== <%[^1-9]%d/%d> [ %ld %[^]] ===", label,
                          &part, &part_count, &number, rest);
      break;
  }
  if (count != 5) return line_kind::other;
  out->label = label;
  out->part = static_cast<std::int16_t>(part);
  out->part_count = static_cast<std::int16_t>(part_count);
  return line_kind::banner;
}

// The parenthesis needs a blank before it, since %s would otherwise swallow it: "--- a.b(1/3) ---"
// is no separator. The copy set reads ints, the others longs that are then cut to 32 bits.
line_kind separator(const char* line, template_set set, reference_fields* out) {
  char name[k_room];
  char label[k_room];
  if (set == template_set::copy) {
    int number = 0;
    int total = 0;
    if (std::sscanf(line, "--- %s (%d/%d) ---", name, &number, &total) == 3) {
      out->name = name;
      out->number = number;
      out->total = total;
      return line_kind::separator;
    }
    if (std::sscanf(line, "--- %s %[^(](%d/%d) ---", name, label, &number,
                    &total) == 4) {
      out->name = name;
      out->label = label;
      out->number = number;
      out->total = total;
      return line_kind::labelled_separator;
    }
    return line_kind::other;
  }
  long number = 0;
  long total = 0;
  if (std::sscanf(line, "--- %s (%ld/%ld) ---", name, &number, &total) == 3) {
    out->name = name;
    out->number = static_cast<std::int32_t>(number);
    out->total = static_cast<std::int32_t>(total);
    return line_kind::separator;
  }
  if (std::sscanf(line, "--- %s %[^(](%ld/%ld) ---", name, label, &number,
                  &total) == 4) {
    out->name = name;
    out->label = label;
    out->number = static_cast<std::int32_t>(number);
    out->total = static_cast<std::int32_t>(total);
    return line_kind::labelled_separator;
  }
  return line_kind::other;
}

}  // namespace

line_kind reference_classify_line(const char* line, template_set set,
                                  reference_fields* fields) {
  check_line(line);
  reference_fields found;
  line_kind kind = header(line, &found);
  if (kind == line_kind::other) kind = banner(line, set, &found);
  if (kind == line_kind::other) kind = separator(line, set, &found);
  if (kind == line_kind::other) {
    // Data lines and unmatched lines report empty fields.
    found = reference_fields{};
    if (reference_is_data_line(line)) kind = line_kind::data;
  }
  if (fields != nullptr) *fields = found;
  return kind;
}

// The length leaves out the newline but counts a carriage return, so 78 characters and "\r" are
// judged as 79. An empty line fails because %[ needs at least one character.
bool reference_is_data_line(const char* line) {
  check_line(line);
  char candidate[k_room];
  if (std::sscanf(line, "%[^\n]\n", candidate) != 1) return false;
  const std::size_t length = std::strlen(candidate);
  if (std::strcspn(candidate, " \t") != length) return false;
  // Without the unsigned cast, 0xA1 and 0xA3 would compare as negative where char is signed.
  const auto first = static_cast<unsigned char>(candidate[0]);
  const bool printable = first >= 0x21 && first <= 0x7C;
  if (length == 79) return printable;
  if (length == 78) return printable || first == 0xA1 || first == 0xA3;
  return false;
}

bool reference_leading_word(const char* line, std::string* word) {
  check_line(line);
  char found[k_room];
  // The blank in the template also matches no space at all, so "<<<abc" yields "abc".
  if (std::sscanf(line, "<<< %s", found) != 1) return false;
  if (word != nullptr) *word = found;
  return true;
}

bool reference_label_has_part(std::string_view label) {
  const std::string text(label);
  return std::strstr(text.c_str(), "part") != nullptr;
}

bool reference_part_designation(std::string_view label, std::int16_t* part,
                                std::int16_t* part_count) {
  const std::string text(label);
  // Only the first "part" is tried: "partial part 1/2" fails at "ial" and returns false, leaving
  // the outputs untouched.
  const char* at = std::strstr(text.c_str(), "part");
  if (at == nullptr) return false;
  int first = 0;
  int second = 0;
  if (std::sscanf(at, "part %d/%d", &first, &second) != 2) return false;
  if (part != nullptr) *part = static_cast<std::int16_t>(first);
  if (part_count != nullptr) *part_count = static_cast<std::int16_t>(second);
  return true;
}
