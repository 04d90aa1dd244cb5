#pragma once
// How sscanf reads a line, byte by byte: the pieces every matcher of the
// line classes is made of. The text ends at the first NUL; white space is
// the C locale's.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace scanf_rules {

using byte = unsigned char;

inline bool is_space(byte c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_digit(byte c) { return c >= '0' && c <= '9'; }

inline const byte* skip_space(const byte* p) {
  while (is_space(*p)) ++p;
  return p;
}

// End of the run of bytes that "%s" takes at p (p itself when none).
inline const byte* word_end(const byte* p) {
  while (*p != 0 && !is_space(*p)) ++p;
  return p;
}

// End of the run that "%[^stop]" takes at p.
inline const byte* run_until(const byte* p, byte stop) {
  while (*p != 0 && *p != stop) ++p;
  return p;
}

inline std::string_view view(const byte* begin, const byte* end) {
  return {reinterpret_cast<const char*>(begin),
          static_cast<std::size_t>(end - begin)};
}

// "%d" / "%ld" at p within [p, end): white space, an optional sign, one or
// more digits, read as strtol reads them into 64 bits. Null when no digit.
inline const byte* read_number(const byte* p, const byte* end,
                               std::int64_t* value) {
  while (p != end && is_space(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !is_digit(*p)) return nullptr;
  constexpr std::uint64_t k_saturated =
      std::numeric_limits<std::uint64_t>::max();
  // Eighteen digits never overflow; only longer numbers need the check.
  constexpr int k_safe_digits = 18;
  std::uint64_t magnitude = 0;
  int digits = 0;
  do {
    auto digit = static_cast<std::uint64_t>(*p - '0');
    if (++digits <= k_safe_digits) {
      magnitude = magnitude * 10 + digit;
    } else {
      magnitude = magnitude > (k_saturated - digit) / 10
                      ? k_saturated
                      : magnitude * 10 + digit;
    }
    ++p;
  } while (p != end && is_digit(*p));
  constexpr auto k_max =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    *value = magnitude > k_max ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
  } else {
    *value = magnitude > k_max ? std::numeric_limits<std::int64_t>::max()
                               : static_cast<std::int64_t>(magnitude);
  }
  return p;
}

// A line's numbers: the NUL ends the text, so no bound is needed beyond it.
inline const byte* read_number(const byte* p, std::int64_t* value) {
  return read_number(p, nullptr, value);
}

}  // namespace scanf_rules
