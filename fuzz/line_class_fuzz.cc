// Fuzz target: the line classifier against the literal sscanf templates.

#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_targets.h"
#include "scan/line_class.h"
#include "support/sscanf_reference.h"

namespace {

// Lines reach the classifier from the reader: at most 254 bytes.
constexpr std::size_t k_max_line = 254;

// A name difference is reported only for these four kinds. A banner is not among them, so whatever
// its name field holds is never compared.
bool has_name(line_kind kind) {
  return kind == line_kind::header || kind == line_kind::labelled_header ||
         kind == line_kind::separator || kind == line_kind::labelled_separator;
}

bool has_label(line_kind kind) {
  return kind == line_kind::labelled_header || kind == line_kind::banner ||
         kind == line_kind::labelled_separator;
}

// A banner's numbers are left out here because compare_set checks them apart, as part and
// part_count.
bool has_numbers(line_kind kind) {
  return kind == line_kind::separator || kind == line_kind::labelled_separator;
}

const char* set_name(template_set set) {
  switch (set) {
    case template_set::start:
      return "start";
    case template_set::continuation:
      return "continuation";
    case template_set::copy:
      return "copy";
  }
  // Reached only by a value outside the three cases, since each case returns by itself.
  return "?";
}

// Classifies one line with both implementations and returns the first difference, or an empty
// string when they agree. The reference gets no length, only the pointer, so the line must be
// NUL-terminated.
std::string compare_set(const char* line, std::size_t length,
                        template_set set) {
  line_fields got;
  line_kind kind = classify_line(line, length, set, &got);
  reference_fields want;
  line_kind want_kind = reference_classify_line(line, set, &want);
  std::string where = std::string(" in the ") + set_name(set) + " set";
  // The kind comes first because it decides which fields are compared. Past this test both sides
  // have the same kind, so one has_* answer serves for both.
  if (kind != want_kind) {
    return "class " + std::to_string(static_cast<int>(kind)) + " instead of " +
           std::to_string(static_cast<int>(want_kind)) + where;
  }
  // A null fields pointer asks for the class alone, and the answer must not change with it.
  if (classify_line(line, length, set, nullptr) != kind) {
    return "class depends on whether fields are asked for" + where;
  }
  if (has_name(kind) && got.name != want.name) return "name differs" + where;
  if (has_label(kind) && got.label != want.label)
    return "label differs" + where;
  if (has_numbers(kind) &&
      (got.number != want.number || got.total != want.total)) {
    return "line number or total differs" + where;
  }
  if (kind == line_kind::banner &&
      (got.part != want.part || got.part_count != want.part_count)) {
    return "banner part differs" + where;
  }
  if (has_label(kind)) {
    if (label_has_part(got.label) != reference_label_has_part(want.label)) {
      return "\"part\" in the label judged differently" + where;
    }
    std::int16_t part = 0;
    std::int16_t count = 0;
    std::int16_t want_part = 0;
    std::int16_t want_count = 0;
    // The outputs count only when a designation is found. When both sides say no, their numbers
    // may differ without a failure.
    bool designates = part_designation(got.label, &part, &count);
    if (designates !=
            reference_part_designation(want.label, &want_part, &want_count) ||
        (designates && (part != want_part || count != want_count))) {
      return "part designation of the label differs" + where;
    }
  }
  return {};
}

}  // namespace

std::string fuzz_line_class(const std::uint8_t* data, std::size_t size) {
  // Longer input is cut, not rejected: 300 bytes give a line of 254 in a buffer of 255.
  std::size_t length = size < k_max_line ? size : k_max_line;
  // Exactly the line and its terminator, so that a read past the terminator
  // shows under the address sanitizer.
  std::unique_ptr<char[]> line(new char[length + 1]);
  // The input may hold NUL bytes, and length still counts what follows them: "ab", NUL, "cd" has
  // length 5, though as a C string it ends after "ab".
  std::memcpy(line.get(), data, length);
  line[length] = '\0';

  for (template_set set :
       {template_set::start, template_set::continuation, template_set::copy}) {
    std::string failure = compare_set(line.get(), length, set);
    if (!failure.empty()) return failure;
  }
  // This test and the leading word take no template set, so they run once, after the loop.
  if (is_data_line(line.get(), length) != reference_is_data_line(line.get())) {
    return "data line test differs";
  }
  std::string_view word;
  std::string want_word;
  bool has_word = leading_word(line.get(), length, &word);
  if (has_word != reference_leading_word(line.get(), &want_word) ||
      (has_word && word != want_word)) {
    return "leading word differs";
  }
  // The label helpers on the raw bytes too, as a label of any content.
  std::string_view text(line.get(), std::strlen(line.get()));
  // Here text stops at the first NUL, so these helpers may see fewer than length bytes.
  if (label_has_part(text) != reference_label_has_part(text)) {
    return "\"part\" judged differently in arbitrary text";
  }
  std::int16_t part = 0;
  std::int16_t count = 0;
  std::int16_t want_part = 0;
  std::int16_t want_count = 0;
  bool designates = part_designation(text, &part, &count);
  if (designates != reference_part_designation(text, &want_part, &want_count) ||
      (designates && (part != want_part || count != want_count))) {
    return "part designation differs in arbitrary text";
  }
  return {};
}

VELKOR_FUZZ_ENTRY(fuzz_line_class)
