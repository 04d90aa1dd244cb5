#include "analysis/leftover_name.h"

#include "platform/path.h"

namespace {

// strtol's blanks in the C locale, the one the scan runs in.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool has_leftover_number(std::string_view entry_name) {
  const std::string_view ext =
      entry_name.substr(cut_host_path(entry_name).name_end);
  if (ext.size() < 2) return false;
  const std::string_view digits = ext.substr(2);
  // strtol stops at its start when no digit follows the blanks and sign.
  std::size_t i = 0;
  while (i < digits.size() && is_blank(digits[i])) ++i;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) ++i;
  const std::size_t first_digit = i;
  while (i < digits.size() && is_digit(digits[i])) ++i;
  if (i == first_digit) return digits.empty();
  return i == digits.size();
}
