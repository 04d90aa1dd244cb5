#pragma once
// Temporary file names NAME.%00 to NAME.%99 in the current directory.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// n (0 to 99) as two decimal digits, with a leading zero: the numbers of the
// ".%NN" and ".INN" names.
std::string two_digits(int n);

// Numbers below lowest were found taken, as of the memo's clock as_of.
struct known_taken {
  int lowest = 0;
  std::uint64_t as_of = 0;
};

// Final names of one base name: NAME.ISH, and numbers below lowest of
// NAME.I00 to NAME.I99, found taken.
struct known_final {
  bool ish_taken = false;
  int lowest = 0;
};

// Hashes a name held as std::string or looked up as std::string_view alike,
// so that a lookup needs no copy of the name.
struct name_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// A map by name that is looked up without copying the name.
template <typename T>
using name_map = std::unordered_map<std::string, T, name_hash, std::equal_to<>>;

// The entry of name in *map, made when there is none.
template <typename T>
T& name_entry(name_map<T>* map, std::string_view name) {
  auto found = map->find(name);
  if (found == map->end()) found = map->emplace(std::string(name), T{}).first;
  return found->second;
}

// What one extraction pass learned about the names it asked for, so that it
// need not ask again: an entry found taken stays taken, except a temporary
// name that the pass itself renamed away. The file system still decides:
// every name not known taken is asked for, and the exclusive creation and
// the no-replace rename meet entries made by others meanwhile.
struct name_memo {
  name_map<known_taken> temp;   // by base name
  name_map<known_final> final;  // by base path
  // When each temporary number was last freed, whatever its base name (a
  // case-insensitive file system may take two base names for one).
  std::array<std::uint64_t, 100> temp_freed_at{};
  std::uint64_t clock = 0;
  // Room kept for the final names and messages of the pass.
  std::string final_path;
  std::string message;
};

// Puts the lowest free temporary name for the announced name into *path.
// 1: found; 0: all hundred exist (*path holds NAME.%99).
int make_temp_name(const char* name, std::string* path);

// make_temp_name, asking only for the names *memo does not know taken.
int make_temp_name(name_memo* memo, const char* name, std::string* path);

// Notes that the temporary file temp (a name make_temp_name gave) no longer
// exists.
void note_temp_freed(name_memo* memo, const std::string& temp);
