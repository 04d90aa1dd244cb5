// Which names of the leftover search count as leftover files: the reading
// without copies against split_host_path and strtol, the rule as written.

#include "analysis/leftover_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/path.h"

namespace {

bool literal_has_leftover_number(const std::string& entry_name) {
  path_parts parts = split_host_path(entry_name);
  // An extension of a dot alone, as in "A.", stops here, so the step of two below stays inside the
  // string.
  if (parts.ext.size() < 2) return false;
  // Skips the dot and one character whatever it is: "A.%1.B" has the extension ".B", which leaves
  // nothing to read and counts.
  const char* digits = parts.ext.c_str() + 2;
  char* end = nullptr;
  (void)std::strtol(digits, &end, 10);
  // With no number to read, strtol sets end back to digits, so "A.%" passes while "A.% " and
  // "A.%+" fail. An overflowing number is still consumed whole and passes.
  return *end == '\0';
}

TEST(LeftoverName, CasesReadAsStrtolReadsThem) {
  struct row {
    const char* name;
    bool leftover;
  };
  const row rows[] = {
      {"A.%00", true},
      {"A.%", true},
      {"A.%7", true},
      {"A.%-1", true},
      {"A.% 1", true},
      {"A.%\t+9", true},
      {"A.%1 ", false},
      {"A.% ", false},
      {"A.%+", false},
      {"A.%x", false},
      {"A.%1x", false},
      {"A.", false},
      {"A", false},
      {".%01", true},
      {"..", false},
      {".", false},
      {"A.%0.%1", true},
      {"A.%1.B", true},
      {"A.%99999999999999999999", true},
      {"A.%--1", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(has_leftover_number(r.name), r.leftover) << r.name;
    EXPECT_EQ(literal_has_leftover_number(r.name), r.leftover) << r.name;
  }
}

TEST(LeftoverName, GeneratedNamesAgreeWithTheLiteralRule) {
  const std::string alphabet = ".%%%  \t\v\r\n+-0123456789Ax";
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> length(0, 9);
  // Repeated characters in the alphabet are drawn more often.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int i = 0; i < 200000; ++i) {
    // Even rounds put the drawn characters after a leftover prefix; odd rounds may yield no
    // extension, or an empty name.
    std::string name = i % 2 == 0 ? "NAME.%" : "";
    for (std::size_t n = length(random); n > 0; --n) {
      name += alphabet[pick(random)];
    }
    ASSERT_EQ(has_leftover_number(name), literal_has_leftover_number(name))
        << '"' << name << '"';
  }
}

}  // namespace
