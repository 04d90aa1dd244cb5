#pragma once
// Directory search by wildcard pattern, in the one order every caller sees.

#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned k_attr_volume_label = 0x08;
inline constexpr unsigned k_attr_directory = 0x10;
// Attributes that make an entry something other than a file.
inline constexpr unsigned k_attr_not_file =
    k_attr_directory | k_attr_volume_label;

struct dir_entry {
  std::string name;     // as the directory holds it, without directory
  unsigned attrib = 0;  // k_attr_directory for directories and links to them
};

// Lists the entries of the pattern's directory (the current one when it names
// none) whose names match its last component ("*", "?", ASCII case folded),
// never "." or "..", in ascending byte order. Empty when nothing matches or
// the directory cannot be read; *failed (when not null) is true in the
// second case only (a directory that does not exist has no entries).
std::vector<dir_entry> search_dir(std::string_view pattern,
                                  bool* failed = nullptr);

// Lists the entries of the current directory whose names fit "*.%??" as MS-DOS
// reads it: the part after the last dot is "%" and at most two more bytes.
// Ascending byte order; *failed as for search_dir.
std::vector<dir_entry> search_leftovers(bool* failed = nullptr);

// True when an entry of exactly this name exists, of any kind, a dangling
// symbolic link included. Between begin_dir_index and end_dir_index the
// answer may come from a listing (platform/dir_index.h).
bool entry_exists(const std::string& path);

// The lowest number from from to 99 such that no entry exists by the name
// *path with its last two bytes those digits, as entry_exists tests them in
// turn; *path then bears it. 100 when every one exists, *path ending in 99.
int first_free_number(std::string* path, int from);

// Writes n (0 to 99) over the last two bytes of *path.
inline void put_number(std::string* path, int n) {
  char* at = path->data() + path->size() - 2;
  at[0] = static_cast<char>('0' + n / 10);
  at[1] = static_cast<char>('0' + n % 10);
}
