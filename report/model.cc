/*
 * Formats the report's numbers with std::to_chars, which ignores the locale.
 */
#include "report/model.h"

#include <charconv>

void append_number(std::string* out, std::int64_t n) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char digits[24];
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, n);
  out->append(digits, r.ptr);
}
