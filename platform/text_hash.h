#pragma once
// The hash of a short text that the program's tables of names share.

#include <cstdint>
#include <cstring>
#include <string_view>

// Eight bytes a step, each step mixed by a multiply; the texts hashed
// (names, paths) are short.
inline std::uint64_t text_hash(std::string_view text) {
  constexpr std::uint64_t k_mul = 0x9e3779b97f4a7c15u;
  std::uint64_t h = text.size() * k_mul;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    h = (h ^ w) * k_mul;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
  h = (h ^ tail) * k_mul;
  h ^= h >> 32;
  return h;
}
