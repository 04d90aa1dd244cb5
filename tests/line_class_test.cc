/*
 * Checks the line matcher (classify_line, is_data_line, leading_word, part_designation,
 * label_has_part) against expected results written by hand and against a sscanf-based reference
 * fed the same bytes. A line is copied into an exactly sized heap buffer, matched, and its fields
 * are copied into the reference's own field type so that the two answers can be compared, limited
 * to the fields the class uses. Inputs come from tables of edge cases, a seeded random generator,
 * and systematic one-step edits of common lines. The two large classification tests also count how
 * often the classes turn up in each template set, since agreement on lines that all fall into one
 * class would prove little.
 */
#include "scan/line_class.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/sscanf_reference.h"

using namespace std::string_literals;

namespace {

// The position of a set here is also its row in the seen tables of the two large tests, so those
// tables need as many rows as this array has entries.
constexpr std::array<template_set, 3> k_sets = {
    template_set::start, template_set::continuation, template_set::copy};

const char* set_name(template_set set) {
  // There is no default branch, so a compiler that warns about unhandled enumerators can point
  // here when a set is added. The "?" after the switch is reached only by a value that is none of
  // the three.
  switch (set) {
    case template_set::start:
      return "start";
    case template_set::continuation:
      return "continuation";
    case template_set::copy:
      return "copy";
  }
  return "?";
}

// Tests compare classes through these strings with EXPECT_STREQ, so a failure prints "header" and
// not a bare number. Two classes must not share a string, or a mismatch between them would pass.
const char* kind_name(line_kind kind) {
  switch (kind) {
    case line_kind::other:
      return "other";
    case line_kind::header:
      return "header";
    case line_kind::labelled_header:
      return "labelled_header";
    case line_kind::banner:
      return "banner";
    case line_kind::separator:
      return "separator";
    case line_kind::labelled_separator:
      return "labelled_separator";
    case line_kind::data:
      return "data";
  }
  return "?";
}

// Makes raw bytes readable in failure messages. The three bytes a, double quote and newline come
// out as "a\"\x0A" (3 bytes). The count covers bytes after an embedded NUL too, which a C string
// would hide.
std::string escaped(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, 0xFF would be negative, and %02X would then print it as FFFFFFFF.
    // Going through unsigned char keeps the value in 0 to 255.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      // The longest result is four characters plus the terminator, such as \xFF, so eight bytes
      // are enough.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out + "\" (" + std::to_string(text.size()) + " bytes)";
}

// A line in a buffer of exactly its length plus the terminator, so that any
// read past the terminator shows under the address sanitizer.
struct line_buffer {
  // Views that the matcher returns point into this allocation and die with it. Moving the struct
  // hands over the pointer without moving the bytes, so views taken before a move stay valid.
  std::unique_ptr<char[]> bytes;
  // Counts the line's bytes without the added terminator, but with any NUL inside the line and
  // whatever follows it.
  std::size_t length = 0;
};

// A line with an embedded NUL is copied whole. The matcher then receives a length that runs past
// the NUL, while the reference, given just the pointer, can end only at the first NUL. Both must
// still agree: 78 letters followed by a NUL and "BBB" count as a data line.
line_buffer make_buffer(const std::string& line) {
  line_buffer buffer{std::make_unique<char[]>(line.size() + 1), line.size()};
  std::memcpy(buffer.bytes.get(), line.data(), line.size());
  buffer.bytes[line.size()] = '\0';
  return buffer;
}

bool inside(std::string_view part, const line_buffer& buffer) {
  // An empty view may hold a null pointer or point anywhere, so its address is not compared.
  if (part.empty()) return true;
  const char* begin = buffer.bytes.get();
  return part.data() >= begin &&
         part.data() + part.size() <= begin + buffer.length;
}

// The matcher's answer with its views copied out and checked to lie in the
// line.
line_kind matched(const line_buffer& buffer, template_set set,
                  reference_fields* out) {
  // The views in this struct borrow from the buffer, so they are turned into strings below before
  // the caller sees them. The results can then outlive the buffer.
  line_fields fields;
  const line_kind kind =
      classify_line(buffer.bytes.get(), buffer.length, set, &fields);
  // This holds for lines of class other as well: a view left behind by a template that failed must
  // be empty or still lie inside the line. The expectation does not stop the test, so the copies
  // below are made even when it fails.
  EXPECT_TRUE(inside(fields.name, buffer) && inside(fields.label, buffer))
      << "view outside the line";
  out->name = std::string(fields.name);
  out->label = std::string(fields.label);
  out->number = fields.number;
  out->total = fields.total;
  out->part = fields.part;
  out->part_count = fields.part_count;
  return kind;
}

// The three has_ helpers decide what field_differences looks at. A banner is the one matched
// template without a name, and the one that uses part and part_count.
bool has_name(line_kind kind) {
  return kind == line_kind::header || kind == line_kind::labelled_header ||
         kind == line_kind::separator || kind == line_kind::labelled_separator;
}

bool has_label(line_kind kind) {
  return kind == line_kind::labelled_header || kind == line_kind::banner ||
         kind == line_kind::labelled_separator;
}

bool has_numbers(line_kind kind) {
  return kind == line_kind::separator || kind == line_kind::labelled_separator;
}

// Empty when the fields that kind uses agree; otherwise what differs.
std::string field_differences(line_kind kind, const reference_fields& got,
                              const reference_fields& want) {
  // Differences are appended one after another, so one message shows every field that disagrees.
  // Fields the class does not use are passed over, whatever values either side left in them. For
  // other and data nothing is compared and the result is empty.
  std::string out;
  if (has_name(kind) && got.name != want.name)
    out += " name " + escaped(got.name) + " vs " + escaped(want.name);
  if (has_label(kind) && got.label != want.label)
    out += " label " + escaped(got.label) + " vs " + escaped(want.label);
  if (has_numbers(kind) &&
      (got.number != want.number || got.total != want.total))
    out += " n/t " + std::to_string(got.number) + "/" +
           std::to_string(got.total) + " vs " + std::to_string(want.number) +
           "/" + std::to_string(want.total);
  if (kind == line_kind::banner &&
      (got.part != want.part || got.part_count != want.part_count))
    out += " part " + std::to_string(got.part) + "/" +
           std::to_string(got.part_count) + " vs " + std::to_string(want.part) +
           "/" + std::to_string(want.part_count);
  return out;
}

// ---------------------------------------------------------------------------
// Hand-written cases.

constexpr unsigned k_start = 1;
// The set constants are single bits, so a case can name several sets with | and be tested against
// one with &.
constexpr unsigned k_continuation = 2;
constexpr unsigned k_copy = 4;
// Besides running a case in all three sets, this mask admits it to the is_data_line test, which
// takes no set. Use it only when the class is the same everywhere.
constexpr unsigned k_all = k_start | k_continuation | k_copy;

// Yields 0 for a value outside the enumeration. The mask test in the hand-written cases then skips
// that set.
unsigned set_bit(template_set set) {
  switch (set) {
    case template_set::start:
      return k_start;
    case template_set::continuation:
      return k_continuation;
    case template_set::copy:
      return k_copy;
  }
  return 0;
}

// One expected answer. When sets disagree about a line, the table holds the line again with
// another mask, since a case has room for a single class.
struct edge_case {
  std::string line;
  unsigned sets;  // the sets in which the line has this class and fields
  line_kind kind;
  // Only the fields that kind uses are compared, so a case of class other or data leaves this as
  // {}.
  reference_fields fields;
};

reference_fields named(std::string name, std::string label = {}) {
  reference_fields fields;
  fields.name = std::move(name);
  fields.label = std::move(label);
  return fields;
}

// The totals are given as they come out in 32 bits. 4294967301 is 2^32 + 5 and reads as 5, and
// 2147483648 reads as INT32_MIN. Numbers beyond 64 bits are first clamped to the 64-bit limits,
// whose low 32 bits give -1 at the top and 0 at the bottom.
reference_fields numbered(std::string name, std::int32_t number,
                          std::int32_t total, std::string label = {}) {
  reference_fields fields = named(std::move(name), std::move(label));
  fields.number = number;
  fields.total = total;
  return fields;
}

// Part numbers are given as they come out in 16 bits: 70000 - 65536 is 4464, and 65537 leaves 1. A
// number too large for 64 bits ends as -1, and one too small as 0.
reference_fields parted(std::string label, std::int16_t part,
                        std::int16_t part_count) {
  reference_fields fields;
  fields.label = std::move(label);
  fields.part = part;
  fields.part_count = part_count;
  return fields;
}

std::string run(std::size_t count, char c) { return std::string(count, c); }

// Building the byte on its own keeps it apart from the text that follows. Inside one literal, the
// A after \xA1 would be read as a further hex digit.
std::string byte_string(unsigned char c) {
  return std::string(1, static_cast<char>(c));
}

// The table is built on the first call and kept until the program ends, so the references that the
// tests hold stay valid.
const std::vector<edge_case>& edge_cases() {
  using k = line_kind;
  // Header cases turn on the byte after the bracketed number: "[ 12 ]" matches, while "[ 12" and
  // "[ 12 \n" do not, because blanks alone are not enough. Banner cases show the sets apart. In
  // continuation the label ends at the first digit, so "part 01/03" gives "part "; in the other
  // two it takes in zeros and gives "part 0". That is why "part 0/3" is a banner only in
  // continuation and "file0 part 1/2" only in the other two.
  static const std::vector<edge_case> cases = {
      // Header lines.
      {"<<< A.LZH ( comment ) [ 1234 bytes ]\n", k_all, k::header,
       named("A.LZH")},
      {"<<< A.LZH ( x ) [ 12 ]", k_all, k::header, named("A.LZH")},
      {"<<< A.LZH ( x ) [ 12", k_all, k::other, {}},
      {"<<< A.LZH ( x ) [ 12 \n", k_all, k::other, {}},
      {"<<< A.LZH ( x ) [ 12 \n]", k_all, k::header, named("A.LZH")},
      {"<<< A.LZH ( ) [ 12 x", k_all, k::other, {}},
      {"<<< A.LZH ( x [ 12 x", k_all, k::other, {}},
      {"<<< A.LZH ( x ) 12 x", k_all, k::other, {}},
      {"<<< A.LZH ( x ) [ +7 x", k_all, k::header, named("A.LZH")},
      {"<<< A.LZH ( x ) [ - 7 x", k_all, k::other, {}},
      {"<<< A.LZH ( x ) [ x", k_all, k::other, {}},
      {"<<<A.LZH(x)[12 y", k_all, k::other, {}},
      {"<<<A.LZH\t(x)[12]", k_all, k::header, named("A.LZH")},
      {"<<<\fA.LZH\v(\rx)\t[\n12\f]", k_all, k::header, named("A.LZH")},
      {"<<< A.LZH part 1/2 ( x ) [ 12 bytes ]\n", k_all, k::labelled_header,
       named("A.LZH", "part 1/2 ")},
      {"<<< A.LZH ) ( x ) [ 1 y", k_all, k::labelled_header,
       named("A.LZH", ") ")},
      {"<<< A.LZH part 1/2", k_all, k::other, {}},
      {"<<< see below\n", k_all, k::other, {}},
      {" <<< A.LZH ( x ) [ 1 y", k_all, k::other, {}},
      {"<< A.LZH ( x ) [ 1 y", k_all, k::other, {}},
      {"<<< A.LZH ( x\0 ) [ 1 y"s, k_all, k::other, {}},
      // Part banner lines.
      {"=== <part 1/3> [ 1024 ]", k_all, k::other, {}},
      {"=== <part 1/3> [ 1024 bytes] ===\n", k_all, k::banner,
       parted("part ", 1, 3)},
      {"=== <part 1/3> [ 1024 ", k_all, k::other, {}},
      {"=== <part 01/03> [ 5 x] ===", k_start | k_copy, k::banner,
       parted("part 0", 1, 3)},
      {"=== <part 01/03> [ 5 x] ===", k_continuation, k::banner,
       parted("part ", 1, 3)},
      {"=== <part 0/3> [ 5 x] ===", k_start | k_copy, k::other, {}},
      {"=== <part 0/3> [ 5 x] ===", k_continuation, k::banner,
       parted("part ", 0, 3)},
      {"=== <file0 part 1/2> [ 5 x] ===", k_start | k_copy, k::banner,
       parted("file0 part ", 1, 2)},
      {"=== <file0 part 1/2> [ 5 x] ===", k_continuation, k::other, {}},
      {"=== <part 1 /3> [ 5 x]", k_all, k::other, {}},
      {"=== <part 1/ 3> [ 5 x]", k_all, k::banner, parted("part ", 1, 3)},
      {"=== <part 1/-3> [ 5 x]", k_all, k::banner, parted("part ", 1, -3)},
      {"=== <part 1/3 > [ 5 x]", k_all, k::other, {}},
      {"=== <part 70000/65537> [ 5 x]", k_all, k::banner,
       parted("part ", 4464, 1)},
      {"=== <part 99999999999999999999/-99999999999999999999> [ 5 x]", k_all,
       k::banner, parted("part ", -1, 0)},
      {"=== <1/2> [ 5 x]", k_all, k::other, {}},
      {"=== <-1/2> [ 5 x]", k_all, k::banner, parted("-", 1, 2)},
      {"===<part 1/3>[5 x", k_all, k::banner, parted("part ", 1, 3)},
      {"=== <parts 2/3> [ 5 ]]", k_all, k::other, {}},
      // Separator lines.
      {"--- A.LZH (5/100) ---\n", k_all, k::separator,
       numbered("A.LZH", 5, 100)},
      {"--- A.LZH (5/100", k_all, k::separator, numbered("A.LZH", 5, 100)},
      {"--- A.LZH ( 5 / 100 ) ---", k_all, k::other, {}},
      {"--- A.LZH ( 5/ 100 ) ---", k_all, k::separator,
       numbered("A.LZH", 5, 100)},
      {"--- A.LZH(5/100) ---", k_all, k::other, {}},
      {"--- A.LZH\t(5/100)", k_all, k::separator, numbered("A.LZH", 5, 100)},
      {"---A.LZH\f(\v5/\r100)", k_all, k::separator, numbered("A.LZH", 5, 100)},
      {"--- A.LZH (-5/+100) ---", k_all, k::separator,
       numbered("A.LZH", -5, 100)},
      {"--- A.LZH (4294967301/2147483648) ---", k_all, k::separator,
       numbered("A.LZH", 5, INT32_MIN)},
      {"--- A.LZH (9223372036854775808/-9223372036854775809) ---", k_all,
       k::separator, numbered("A.LZH", -1, 0)},
      {"--- A.LZH (5/) ---", k_all, k::other, {}},
      {"--- A.LZH (/5) ---", k_all, k::other, {}},
      {"--- A.LZH (5\0/100)"s, k_all, k::other, {}},
      {"---  (5/100)", k_all, k::other, {}},
      {"--- A.LZH part 2/5 (5/100) ---", k_all, k::labelled_separator,
       numbered("A.LZH", 5, 100, "part 2/5 ")},
      {"--- A.LZH part 2/5", k_all, k::other, {}},
      {"--- A.LZH part 2/5 (/100)", k_all, k::other, {}},
      {"--- A.LZH part 2/5 (5/x)", k_all, k::other, {}},
      {"--- A.LZH (5/x) ---", k_all, k::other, {}},
      {"--- A.LZH (x/5) ---", k_all, k::other, {}},
      {"--- A.LZH (5x/100) ---", k_all, k::other, {}},
      {"--- A.LZH (12/345) ---", k_all, k::separator,
       numbered("A.LZH", 12, 345)},
      {"--- A.LZH (123/4567) ---", k_all, k::separator,
       numbered("A.LZH", 123, 4567)},
      {"--- A.LZH (12x/345) ---", k_all, k::other, {}},
      {"--- A.LZH (1234567890123/4) ---", k_all, k::separator,
       numbered("A.LZH", 1912276171, 4)},
      // Data lines and what almost is one.
      {run(79, 'A') + "\n", k_all, k::data, {}},
      {run(79, 'A'), k_all, k::data, {}},
      {run(78, 'A') + "\n", k_all, k::data, {}},
      {run(77, 'A') + "\n", k_all, k::other, {}},
      {run(80, 'A') + "\n", k_all, k::other, {}},
      {byte_string(0xA1) + run(77, 'A') + "\n", k_all, k::data, {}},
      {byte_string(0xA1) + run(78, 'A') + "\n", k_all, k::other, {}},
      {byte_string(0xA2) + run(77, 'A') + "\n", k_all, k::other, {}},
      {byte_string(0xA3) + run(77, 'A') + "\n", k_all, k::data, {}},
      {"!" + run(78, 'A'), k_all, k::data, {}},
      {"|" + run(78, 'A'), k_all, k::data, {}},
      {"}" + run(78, 'A'), k_all, k::other, {}},
      {" " + run(78, 'A'), k_all, k::other, {}},
      {run(40, 'A') + "\t" + run(38, 'A'), k_all, k::other, {}},
      {run(40, 'A') + " " + run(37, 'A') + "\n", k_all, k::other, {}},
      {run(40, 'A') + "\f" + run(38, 'A'), k_all, k::data, {}},
      {run(40, 'A') + "\v" + run(37, 'A') + "\n", k_all, k::data, {}},
      {"A" + run(78, '\xFF') + "\n", k_all, k::data, {}},
      {run(78, 'A') + "\t\n", k_all, k::other, {}},
      {run(78, 'A') + " ", k_all, k::other, {}},
      {run(78, 'A') + "\r\n", k_all, k::data, {}},
      {run(79, 'A') + "\nmore text", k_all, k::data, {}},
      {run(78, 'A') + "\0BBB\n"s, k_all, k::data, {}},
      {run(40, 'A') + "\0"s + run(38, 'A') + "\n", k_all, k::other, {}},
      {"\n", k_all, k::other, {}},
      {"", k_all, k::other, {}},
      {"---" + run(76, '-'), k_all, k::data, {}},
      {"<<<" + run(76, 'x'), k_all, k::data, {}},
      {"===<part1/3>" + run(67, ']'), k_all, k::data, {}},
  };
  return cases;
}

// The matcher and the reference are both held to the written answer, not just to each other, so a
// mistake they share still shows.
TEST(classify_line, hand_written_cases_match_matcher_and_reference) {
  for (const edge_case& c : edge_cases()) {
    const line_buffer buffer = make_buffer(c.line);
    for (template_set set : k_sets) {
      // The line has another class or other fields in this set, so it is left to a separate case
      // or not tested here.
      if ((c.sets & set_bit(set)) == 0) continue;
      reference_fields got;
      reference_fields want;
      const line_kind kind = matched(buffer, set, &got);
      const line_kind reference =
          reference_classify_line(buffer.bytes.get(), set, &want);
      EXPECT_STREQ(kind_name(kind), kind_name(c.kind))
          << escaped(c.line) << " in " << set_name(set);
      EXPECT_STREQ(kind_name(reference), kind_name(c.kind))
          << "reference: " << escaped(c.line) << " in " << set_name(set);
      // Callers may pass null when they want the class alone. That call must give the same class
      // as the one that fills in fields.
      EXPECT_STREQ(kind_name(classify_line(buffer.bytes.get(), buffer.length,
                                           set, nullptr)),
                   kind_name(c.kind))
          << "without fields: " << escaped(c.line) << " in " << set_name(set);
      // The written class, not the returned one, chooses the fields to compare. A wrong class
      // therefore cannot shrink the comparison to nothing.
      EXPECT_EQ(field_differences(c.kind, got, c.fields), "")
          << escaped(c.line) << " in " << set_name(set);
      EXPECT_EQ(field_differences(c.kind, want, c.fields), "")
          << "reference: " << escaped(c.line) << " in " << set_name(set);
    }
  }
}

// Uses the class of each edge case as the expected answer. Cases that depend on the set are left
// out because is_data_line knows no sets, and headers, banners and separators because their class
// does not say how the data test alone would answer.
TEST(is_data_line, agrees_with_the_data_class) {
  for (const edge_case& c : edge_cases()) {
    const line_buffer buffer = make_buffer(c.line);
    if (c.sets != k_all) continue;
    if (c.kind == line_kind::data || c.kind == line_kind::other) {
      EXPECT_EQ(is_data_line(buffer.bytes.get(), buffer.length),
                c.kind == line_kind::data)
          << escaped(c.line);
    }
  }
  // A length of zero must be refused without relying on a first byte.
  EXPECT_FALSE(is_data_line("", 0));
}

TEST(leading_word, cases) {
  struct word_case {
    std::string line;
    bool has_word;
    std::string word;
  };
  // The word starts after the three brackets and any white space, and ends at white space, a NUL
  // or the end of the line. The rest of the line need not form a header: "<<< see below" gives
  // "see". In "<<< \0word" the NUL comes before any word byte, so there is none.
  const word_case cases[] = {
      {"<<< see below\n", true, "see"},
      {"<<<see", true, "see"},
      {"<<<\t\fA.LZH ( x ) [ 1 y\n", true, "A.LZH"},
      {"<<< A.LZH ( x ) [ 12", true, "A.LZH"},
      {"<<<", false, ""},
      {"<<<   \n", false, ""},
      {"<<< \0word"s, false, ""},
      {"<<< ab\0cd"s, true, "ab"},
      {"<< A", false, ""},
      {" <<< A", false, ""},
  };
  for (const word_case& c : cases) {
    const line_buffer buffer = make_buffer(c.line);
    std::string_view word;
    EXPECT_EQ(leading_word(buffer.bytes.get(), buffer.length, &word),
              c.has_word)
        << escaped(c.line);
    if (c.has_word) {
      // The word is compared only after a success, so a failed call is free to leave it in any
      // state.
      EXPECT_EQ(word, c.word) << escaped(c.line);
    }
    std::string want;
    EXPECT_EQ(reference_leading_word(buffer.bytes.get(), &want), c.has_word)
        << "reference: " << escaped(c.line);
    if (c.has_word) {
      EXPECT_EQ(want, c.word) << "reference: " << escaped(c.line);
    }
  }
}

TEST(part_designation, cases) {
  struct designation_case {
    std::string label;
    bool has_part;
    bool designates;
    std::int16_t part;
    std::int16_t part_count;
  };
  // The first "part" decides. In "partial part 2/5" it is followed by "ial", so no numbers are
  // read even though a good designation comes later, yet label_has_part is still true. It may end
  // a longer word, as in "counterpart 2/5", but "Part" does not count. Numbers are cut to 16 bits:
  // 123456789 leaves 52501, which reads as -13035.
  const designation_case cases[] = {
      {"part 1/2 ", true, true, 1, 2},
      {"counterpart 2/5", true, true, 2, 5},
      {"Part 2/5", false, false, 0, 0},
      {"partial part 2/5", true, false, 0, 0},
      {"part01/03", true, true, 1, 3},
      {"part\t1/\f2", true, true, 1, 2},
      {"part 1 / 2", true, false, 0, 0},
      {"part -1/+2", true, true, -1, 2},
      {"part 65537/70000", true, true, 1, 4464},
      {"part 99999999999999999999/-99999999999999999999", true, true, -1, 0},
      {"part 1/", true, false, 0, 0},
      {"part", true, false, 0, 0},
      {"par t 1/2", false, false, 0, 0},
      {"ab\0part 1/2"s, false, false, 0, 0},
      {"part 1/\0"
       "2"s,
       true, false, 0, 0},
      // Around the reading of the common label at once.
      {"part  1/2", true, true, 1, 2},
      {"part 123456789/987654321", true, true, -13035, 26801},
      {"part 1234567890/1", true, true, 722, 1},
      {"part 1\0/2"s, true, false, 0, 0},
      {"part\0 1/2"s, true, false, 0, 0},
      {"partpart 1/2", true, false, 0, 0},
      {"part 12345678901234567890/5", true, true, -1, 5},
      {"part 7/8/9", true, true, 7, 8},
      {"part 7/x", true, false, 0, 0},
      {"part 1/23", true, true, 1, 23},
      {"part 12/3", true, true, 12, 3},
      {"part3/45 ", true, true, 3, 45},
      {"part 9/9", true, true, 9, 9},
      {"part 4/5x", true, true, 4, 5},
      {"part 4-5 ", true, false, 0, 0},
  };
  for (const designation_case& c : cases) {
    std::int16_t part = 0;
    std::int16_t part_count = 0;
    EXPECT_EQ(label_has_part(c.label), c.has_part) << escaped(c.label);
    EXPECT_EQ(reference_label_has_part(c.label), c.has_part)
        << escaped(c.label);
    EXPECT_EQ(part_designation(c.label, &part, &part_count), c.designates)
        << escaped(c.label);
    // The numbers mean something only when a designation was found. They must be read before the
    // reference call below, which is given the same two variables.
    if (c.designates) {
      EXPECT_EQ(part, c.part) << escaped(c.label);
      EXPECT_EQ(part_count, c.part_count) << escaped(c.label);
    }
    EXPECT_EQ(reference_part_designation(c.label, &part, &part_count),
              c.designates)
        << "reference: " << escaped(c.label);
  }
}

// The designation is read within the label only, not from what follows it.
TEST(part_designation, stops_at_the_end_of_the_view) {
  const std::string text = "part 1/23";
  std::int16_t part = 0;
  std::int16_t part_count = 0;
  // Six bytes give "part 1" and seven give "part 1/", while the digits go on in the string behind
  // the view. Reading past the end of the view would turn both into successes.
  EXPECT_FALSE(part_designation(std::string_view(text).substr(0, 6), &part,
                                &part_count));
  EXPECT_FALSE(part_designation(std::string_view(text).substr(0, 7), &part,
                                &part_count));
  // Eight bytes give "part 1/2", so the count must be 2 and not the 23 that the full string holds.
  EXPECT_TRUE(part_designation(std::string_view(text).substr(0, 8), &part,
                               &part_count));
  EXPECT_EQ(part, 1);
  EXPECT_EQ(part_count, 2);
  EXPECT_FALSE(label_has_part(std::string_view(text).substr(0, 3)));
}

// ---------------------------------------------------------------------------
// Generated lines, matcher against the literal sscanf reference.

struct generator {
  // Every random choice draws from this one engine. Adding, removing or reordering a draw anywhere
  // changes all the lines generated after it, and with them the class counts that the tests
  // demand.
  std::mt19937_64 random;

  // Gives 0 to n - 1. n must not be zero, since that would divide by zero; callers with a possibly
  // empty string pass its size plus one.
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(random() % n);
  }
  // The draw lies in 0 to 99, so 0 is never true and 100 always is.
  bool chance(std::size_t percent) { return below(100) < percent; }

  template <std::size_t n>
  const char* pick(const char* const (&choices)[n]) {
    return choices[below(n)];
  }
  // Takes strings so that a choice may contain a NUL, as data() needs. The result is a copy
  // because the list's elements do not outlive the call expression.
  std::string pick(std::initializer_list<std::string> choices) {
    return choices.begin()[below(choices.size())];
  }

  char any_byte() { return static_cast<char>(below(256)); }

  // Bytes that matter to some template, and some that do not.
  char interesting_byte() {
    // The s suffix keeps the whole list. Without it the string would end at the NUL in the middle,
    // and the brackets, digits and high bytes would never be drawn.
    static const std::string bytes =
        " \t\f\v\r\n\0()[]<>/-+=0123456789partPx.:\x80\xA1\xA2\xA3\xFF"s;
    return bytes[below(bytes.size())];
  }

  // Two of the thirteen choices are empty, so neighbouring pieces sometimes touch. That matters
  // where a template needs a gap: "A.LZH(5/100)" is no separator, while "A.LZH (5/100)" is.
  std::string white() {
    static const char* const choices[] = {"",   "",     " ",  " ",  " ",
                                          "  ", "\t",   "\f", "\v", "\r",
                                          "\n", " \t ", "\n "};
    return pick(choices);
  }

  // Gives 1 to 12 bytes. About one byte in twelve comes from the special list and may be a blank
  // or a NUL, which splits the word or ends the line early.
  std::string word() {
    static const std::string letters = "ABCXYZ.abcz_-0123456789";
    std::string out;
    const std::size_t length = 1 + below(12);
    for (std::size_t i = 0; i < length; ++i)
      out += chance(8) ? interesting_byte() : letters[below(letters.size())];
    return out;
  }

  std::string number() {
    // These values sit on or next to the limits of 16, 32 and 64 bits, where clamping and cutting
    // change the result. 32767 stays as it is in 16 bits, while 32768 turns into -32768.
    static const char* const boundaries[] = {"32767",
                                             "32768",
                                             "-32768",
                                             "-32769",
                                             "65535",
                                             "65536",
                                             "65537",
                                             "2147483647",
                                             "2147483648",
                                             "-2147483648",
                                             "-2147483649",
                                             "4294967295",
                                             "4294967296",
                                             "4294967301",
                                             "9223372036854775807",
                                             "9223372036854775808",
                                             "-9223372036854775808",
                                             "-9223372036854775809",
                                             "18446744073709551615",
                                             "18446744073709551616",
                                             "99999999999999999999999999"};
    // Five of the nine entries are empty, so most numbers have no sign. "+-" and "--" can never
    // start a number and lead to lines that must be refused.
    static const char* const signs[] = {"+", "-", "",   "",  "",
                                        "",  "",  "+-", "--"};
    switch (below(10)) {
      case 0:
        return pick(boundaries);
      case 1: {
        std::string out = pick(signs);
        // 15 to 34 digits lie on both sides of the 19 digits of the largest signed 64-bit value,
        // so some fit and others have to be clamped.
        const std::size_t length = 15 + below(20);
        for (std::size_t i = 0; i < length; ++i)
          out += static_cast<char>('0' + below(10));
        return out;
      }
      case 2:
        // A sign with no digits, or nothing at all, where a number belongs.
        return pick(signs);
      case 3:
        // The zeros follow the sign, as in -0042. This must read as decimal -42; taken as octal it
        // would be -34.
        return std::string(pick(signs)) + "00" + std::to_string(below(1000));
      case 4:
        return white() + std::string(pick(signs)) + std::to_string(below(1000));
      default:
        return std::to_string(below(chance(50) ? 10 : 100000));
    }
  }

  // Joins one to four pieces without gaps, so "part" can end up inside a longer word or next to a
  // digit or bracket that would end the label. In 40 of 100 cases a number pair follows, which
  // often gives part_designation something to find.
  std::string label() {
    static const char* const pieces[] = {
        "part ",  "part", "Part ",    "counterpart ",
        "file0 ", "0",    "00",       " ",
        "x",      "1/2",  "partial ", "\t",
        "(",      ")",    "<",        ">",
        "]",      "-",    "/",        "9"};
    std::string out;
    const std::size_t count = 1 + below(4);
    for (std::size_t i = 0; i < count; ++i) out += pick(pieces);
    if (chance(40)) out += number() + "/" + number() + white();
    return out;
  }

  std::string text() {
    static const char* const choices[] = {"x", "comment", "1234 bytes ]", "]",
                                          " ", "",        "a)b",          "))"};
    return pick(choices);
  }

  std::string line_end() {
    static const char* const choices[] = {"\n", "\n", "\n", "", "\r\n", " \n"};
    return pick(choices);
  }

  // The four fixed pieces are each kept 95 times in 100, so about 81 headers in 100 have them all
  // and the others lack or distort at least one. Blanks and numbers vary on top of that.
  std::string header() {
    std::string out = chance(95) ? "<<<" : pick({"<<", " <<<", "<<<<"});
    out += white() + word() + white();
    if (chance(40)) out += label() + white();
    if (chance(95)) out += "(";
    out += white() + text();
    if (chance(95)) out += ")";
    out += white();
    if (chance(95)) out += "[";
    out += white() + number() + white() + text();
    return out + line_end();
  }

  std::string banner() {
    std::string out = chance(95) ? "===" : pick({"==", " ===", "== ="});
    out += white();
    if (chance(95)) out += "<";
    out += label();
    // Mostly bare digits, because what stands before the first number runs into the label. A minus
    // sign, for example, becomes label text: "<-1/2>" has the label "-" and part 1.
    out +=
        chance(80) ? std::to_string(below(chance(70) ? 10 : 100000)) : number();
    // No white space is put before the slash, since "1 /3" is not a banner. White space after it
    // is allowed and is added below.
    if (chance(95)) out += "/";
    out += white() + number();
    if (chance(95)) out += ">";
    out += white();
    if (chance(95)) out += "[";
    out += white() + number() + white() + text();
    if (chance(50)) out += "] ===";
    return out + line_end();
  }

  std::string separator() {
    std::string out = chance(95) ? "---" : pick({"--", " ---", "----"});
    out += white() + word() + white();
    if (chance(30)) out += label() + white();
    if (chance(95)) out += "(";
    // number() brings its own leading blanks now and then, so none are added. A blank after the
    // first number would break the match, as in "( 5 / 100 )".
    out += number();
    if (chance(95)) out += "/";
    out += number();
    // The closing text is often left off because a separator is complete once its second number
    // has been read.
    if (chance(70)) out += ") ---";
    return out + line_end();
  }

  std::string data() {
    static const unsigned char firsts[] = {
        'A',  'z',  '!',  '|', '}', '~', ' ',  '\t', 0xA1, 0xA2,
        0xA3, 0x80, 0xFF, '<', '=', '-', '\0', '\n', 0x20, 0x21};
    // 76 to 81 bytes before any line end, which covers the accepted lengths of 78 and 79 and two
    // more on either side.
    const std::size_t length = 76 + below(6);
    std::string out(1, static_cast<char>(firsts[below(sizeof firsts)]));
    // Gives 0x21 to 0x7C, that is ! to |, which the hand-written cases show at both ends of the
    // accepted first bytes. In the other 30 cases the first byte comes from the list, which adds
    // refused ones such as } and the space.
    if (chance(70)) out[0] = static_cast<char>(0x21 + below(0x5C));
    // Four lines in ten get one or two odd bytes at random places. The choice between a special
    // and an arbitrary byte is made anew for each.
    const std::size_t specials = chance(60) ? 0 : 1 + below(2);
    while (out.size() < length) out += static_cast<char>(0x21 + below(0x5E));
    for (std::size_t i = 0; i < specials; ++i)
      out[below(out.size())] = chance(50) ? interesting_byte() : any_byte();
    // Lines without an end are wanted too, since 79 letters with nothing after them are still
    // data. The NUL before the newline ends the line for a C string but not for the length given
    // to the matcher.
    if (chance(60))
      out += chance(80) ? "\n" : pick({"\r\n"s, "\n\n"s, "\0\n"s});
    return out;
  }

  // A whole, shortened or missing prefix followed by up to 39 mostly special bytes. This explores
  // failures early in a template, which the fuller shapes seldom produce.
  std::string near_template() {
    static const char* const prefixes[] = {
        "<<<", "===", "---", "<<", "==", "--", "<", "=", "-", ""};
    std::string out = pick(prefixes);
    const std::size_t length = below(40);
    for (std::size_t i = 0; i < length; ++i)
      out += chance(80) ? interesting_byte() : any_byte();
    return out;
  }

  void mutate(std::string* line) {
    // Zero to three edits, so about one call in four changes nothing.
    const std::size_t count = below(4);
    for (std::size_t i = 0; i < count; ++i) {
      const char byte = chance(70) ? interesting_byte() : any_byte();
      // The position may be one past the last byte. Inserting there appends; erasing and replacing
      // are skipped. This also keeps the draw valid for an empty line.
      const std::size_t at = below(line->size() + 1);
      switch (below(3)) {
        case 0:
          line->insert(at, 1, byte);
          break;
        case 1:
          if (at < line->size()) line->erase(at, 1);
          break;
        default:
          if (at < line->size()) (*line)[at] = byte;
          break;
      }
    }
  }

  std::string line() {
    std::string out;
    // Headers, banners, separators and data lines each take two of the nine slots, and loose text
    // takes one.
    switch (below(9)) {
      case 0:
      case 1:
        out = header();
        break;
      case 2:
      case 3:
        out = banner();
        break;
      case 4:
      case 5:
        out = separator();
        break;
      case 6:
      case 7:
        out = data();
        break;
      default:
        out = near_template();
        break;
    }
    // Edits come before the cut, so an inserted byte cannot push the line past the limit.
    if (chance(40)) mutate(&out);
    // The reader never hands out more than 254 bytes.
    if (out.size() > 254) out.resize(254);
    return out;
  }
};

// A fixed seed makes a failing line come back on the next run of the same build. The label test
// uses this value plus one and so draws a different sequence.
constexpr std::uint64_t k_seed = 0x5eed2101;
constexpr int k_generated_lines = 200000;

TEST(classify_line, generated_lines_match_the_reference) {
  generator gen{std::mt19937_64(k_seed)};
  int failures = 0;
  // Counts lines by set and by the numeric value of the class. The values must stay within 0 to 6:
  // an eighth class would write outside the row until the 7 here and in the loops over it is
  // raised.
  std::array<std::array<int, 7>, 3> seen{};
  // The limit is checked between lines, and one line can add up to five failures, so slightly more
  // than 20 may be reported. Stopping early also keeps the class counts low, so the coverage
  // checks at the end may then fail as a result.
  for (int i = 0; i < k_generated_lines && failures < 20; ++i) {
    const std::string line = gen.line();
    const line_buffer buffer = make_buffer(line);
    for (std::size_t s = 0; s < k_sets.size(); ++s) {
      const template_set set = k_sets[s];
      reference_fields got;
      reference_fields want;
      const line_kind kind = matched(buffer, set, &got);
      const line_kind reference =
          reference_classify_line(buffer.bytes.get(), set, &want);
      // Counted by the reference's answer, so a matcher that puts lines in the wrong class cannot
      // distort the coverage.
      ++seen[s][static_cast<std::size_t>(reference)];
      std::string problem;
      if (kind != reference)
        problem = std::string(" class ") + kind_name(kind) + " vs " +
                  kind_name(reference);
      else
        problem = field_differences(kind, got, want);
      // Labels found in real matches are used as input for the designation functions. Both sides
      // get the reference's label, so an error in the matcher's label is not reported a second
      // time here.
      if (has_label(reference)) {
        std::int16_t part = 0;
        std::int16_t part_count = 0;
        std::int16_t want_part = 0;
        std::int16_t want_part_count = 0;
        // The numbers are compared only when both sides find a designation, because otherwise they
        // carry no answer.
        const bool designates =
            part_designation(want.label, &part, &part_count);
        if (designates != reference_part_designation(want.label, &want_part,
                                                     &want_part_count) ||
            (designates &&
             (part != want_part || part_count != want_part_count)))
          problem += " designation of " + escaped(want.label);
        if (label_has_part(want.label) != reference_label_has_part(want.label))
          problem += " \"part\" in " + escaped(want.label);
      }
      if (!problem.empty()) {
        ADD_FAILURE() << "line " << escaped(line) << " in " << set_name(set)
                      << ":" << problem;
        ++failures;
      }
    }
    // This check and the leading word do not depend on a template set, so they run once per line,
    // outside the loop over sets.
    if (is_data_line(buffer.bytes.get(), buffer.length) !=
        reference_is_data_line(buffer.bytes.get())) {
      ADD_FAILURE() << "data test on " << escaped(line);
      ++failures;
    }
    std::string_view word;
    std::string want_word;
    const bool has_word =
        leading_word(buffer.bytes.get(), buffer.length, &word);
    if (has_word != reference_leading_word(buffer.bytes.get(), &want_word) ||
        (has_word && word != want_word)) {
      ADD_FAILURE() << "leading word of " << escaped(line);
      ++failures;
    }
  }
  // The generator must reach every class in every set, or the comparison
  // proves little.
  for (std::size_t s = 0; s < k_sets.size(); ++s)
    for (std::size_t kind = 0; kind < 7; ++kind)
      EXPECT_GT(seen[s][kind], 200) << set_name(k_sets[s]) << " "
                                    << kind_name(static_cast<line_kind>(kind));
}

// ---------------------------------------------------------------------------
// Lines one step away from the shapes that logs hold most: each is a common
// line with one byte replaced, or one text inserted, at every position, or a
// common line cut short, or one with a part grown across a block of 16 bytes.
// Every step that leaves the common shape must reach the same answer as the
// literal templates.

// What differs between the matcher and the reference on the line in set;
// empty when nothing does.
std::string difference_from_reference(const std::string& line,
                                      template_set set) {
  const line_buffer buffer = make_buffer(line);
  reference_fields got;
  reference_fields want;
  const line_kind kind = matched(buffer, set, &got);
  const line_kind reference =
      reference_classify_line(buffer.bytes.get(), set, &want);
  // Fields of two different classes cannot be compared sensibly, so the class mismatch is the
  // whole message.
  if (kind != reference)
    return std::string(" class ") + kind_name(kind) + " vs " +
           kind_name(reference);
  std::string problem = field_differences(kind, got, want);
  // Receives fields that nobody reads. The matcher is run once with it and once with null, to show
  // that asking for fields does not change the class.
  line_fields fields_unused;
  if (classify_line(buffer.bytes.get(), buffer.length, set, nullptr) !=
      classify_line(buffer.bytes.get(), buffer.length, set, &fields_unused))
    problem += " class differs without fields";
  return problem;
}

// Each line is the base for thousands of edits or close to it, so a new entry adds noticeably to
// the running time. Between them the lines cover names with and without a label, tight and loose
// spacing, and long numbers.
const std::vector<std::string>& common_lines() {
  static const std::vector<std::string> lines = {
      "--- NAME.ZIP part 2/3 (21/71) ---\n",
      "--- NAME.LZH (21/71) ---\n",
      "--- A.B (123456789/987654321) ---\n",
      "<<< NAME.ZIP part 2/3 ( ish ver 2.01 ) [ 17398 ]\n",
      "<<< NAME.LZH ( ish ver 2.01 ) [ 17398 ]\n",
      "<<<NAME.LZH (x)[1 y\n",
      "=== <part 1/3> [ 3000 lines] ===\n",
      "===<part 1/3>[3000 lines] ===\n",
      "=== <file0 part 10/30> [ 3000 lines] ===\n",
  };
  return lines;
}

// Texts that each leave or test an edge of the common shapes.
const std::vector<std::string>& step_texts() {
  // The empty text deletes a byte when it replaces one, and leaves the line as it is when
  // inserted. "\0"s needs its suffix to be one byte long and not empty. The long digit texts push
  // a neighbouring number over a limit: 4294967301 alone already wraps to 5 in 32 bits.
  static const std::vector<std::string> texts = {
      "",     " ",          "  ",       "\t",   "\n",         "\r",
      "\f",   "\v",         "\0"s,      "\x01", "\x1F",       "\x7F",
      "\xA0", "\xFF",       "+",        "-",    "0",          "9",
      "1",    "(",          ")",        "[",    "]",          "<",
      ">",    "/",          "x",        "part", "0000000000", "2147483648",
      "99",   "4294967301", "123456789"};
  return texts;
}

TEST(classify_line, lines_near_the_common_shapes_match_the_reference) {
  std::vector<std::string> lines;
  for (const std::string& base : common_lines()) {
    // The end position is included, so the whole line and text added after it are tested as well.
    // For the 25 bytes of "--- NAME.LZH (21/71) ---\n" this makes 26 prefixes, 26 x 33 insertions
    // and 25 x 33 replacements, 1709 lines in all.
    for (std::size_t at = 0; at <= base.size(); ++at) {
      lines.push_back(base.substr(0, at));
      for (const std::string& text : step_texts()) {
        lines.push_back(base.substr(0, at) + text + base.substr(at));
        if (at < base.size())
          lines.push_back(base.substr(0, at) + text + base.substr(at + 1));
      }
    }
  }
  // Names, labels and comments of every length around the 16-byte blocks,
  // also running up to the line's end.
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string word(n, 'N');
    const std::string text(n, 'x');
    for (const std::string& line : {
             "--- " + word + " (1/2) ---\n",
             "--- " + word + " (1/2",
             "--- N " + text + "(1/2) ---\n",
             "--- N " + text + "(1/2",
             "--- N " + text + "(",
             "--- " + word,
             "--- " + word + " " + text,
             "<<< " + word + " ( x ) [ 1 y\n",
             "<<< N " + text + "( x ) [ 1 y\n",
             "<<< N ( " + text + ") [ 1 y\n",
             "<<< N ( " + text + ")",
             "<<< N ( " + text,
             "<<< N ( x ) [ " + std::string(n, '7') + " y",
             "=== <" + text + "1/2> [ 5 x]",
             "=== <" + text + "1/2> [ " + std::string(n, '5') + " x]",
             "=== <part " + std::string(n, '1') + "/2> [ 5 x]",
             "=== <part 1/" + std::string(n, '2') + "> [ 5 x]",
             "--- N (" + std::string(n, '3') + "/4) ---",
             "--- N (3/" + std::string(n, '4') + ") ---",
         })
      lines.push_back(line);
  }
  // Lines cut at the reader's limit inside a name, a label or a comment.
  for (std::size_t n = 230; n <= 260; ++n) {
    lines.push_back(
        ("--- " + std::string(n, 'N') + " (1/2) ---\n").substr(0, 254));
    lines.push_back(
        ("--- N " + std::string(n, 'x') + "(1/2)\n").substr(0, 254));
    lines.push_back(
        ("<<< N ( " + std::string(n, 'x') + ") [ 1 y\n").substr(0, 254));
  }
  int failures = 0;
  std::array<std::array<int, 7>, 3> seen{};
  for (const std::string& line : lines) {
    // Once 20 failures are reported, the remaining lines are skipped over without being matched or
    // counted, so the totals below may then fall short too.
    for (std::size_t s = 0; s < k_sets.size() && failures < 20; ++s) {
      const std::string problem = difference_from_reference(line, k_sets[s]);
      // The temporary buffer lives until the end of this full expression, which covers the call.
      // The fields are not needed, so null is passed.
      ++seen[s][static_cast<std::size_t>(reference_classify_line(
          make_buffer(line).bytes.get(), k_sets[s], nullptr))];
      if (!problem.empty()) {
        ADD_FAILURE() << "line " << escaped(line) << " in "
                      << set_name(k_sets[s]) << ":" << problem;
        ++failures;
      }
    }
  }
  // Both sides of every shape's edge must be reached.
  for (std::size_t s = 0; s < k_sets.size(); ++s) {
    // Data is left out of the list because none of the base lines has that shape.
    for (line_kind kind :
         {line_kind::other, line_kind::header, line_kind::labelled_header,
          line_kind::banner, line_kind::separator,
          line_kind::labelled_separator}) {
      // In the continuation set a label ends at its first digit, so the file0 base line is no
      // banner there. Banners are rarer in that set and are not held to the count.
      if (kind == line_kind::banner && k_sets[s] == template_set::continuation)
        continue;
      EXPECT_GT(seen[s][static_cast<std::size_t>(kind)], 200)
          << set_name(k_sets[s]) << " " << kind_name(kind);
    }
  }
}

TEST(part_designation, generated_labels_match_the_reference) {
  // Labels are made directly and not taken from matched lines, so they can hold text that no
  // template would pass on, including a NUL put in by mutate.
  generator gen{std::mt19937_64(k_seed + 1)};
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 20; ++i) {
    std::string label = gen.label();
    if (gen.chance(30)) gen.mutate(&label);
    std::int16_t part = 0;
    std::int16_t part_count = 0;
    std::int16_t want_part = 0;
    std::int16_t want_part_count = 0;
    const bool designates = part_designation(label, &part, &part_count);
    const bool want =
        reference_part_designation(label, &want_part, &want_part_count);
    // The numbers count only when a designation was found. label_has_part is compared in either
    // case, since a label may contain "part" without designating anything.
    if (designates != want ||
        (designates && (part != want_part || part_count != want_part_count)) ||
        label_has_part(label) != reference_label_has_part(label)) {
      ADD_FAILURE() << "label " << escaped(label);
      ++failures;
    }
  }
}

}  // namespace
