#pragma once
// Splitting and joining of paths. Two splitters exist because two kinds of
// text are split: host paths (arguments, file names we open or create) and
// the ish file names announced inside logs, which were written on MS-DOS.

#include <string>
#include <string_view>

// Presence bits of a split path.
inline constexpr unsigned k_path_wildcards = 1;
inline constexpr unsigned k_path_extension = 2;
inline constexpr unsigned k_path_name = 4;
inline constexpr unsigned k_path_directory = 8;
inline constexpr unsigned k_path_drive = 16;

struct path_parts {
  std::string drive;  // empty on POSIX
  std::string dir;    // up to and including the last separator
  std::string name;   // last component up to its last dot
  std::string ext;    // the rest from that dot, dot included
  unsigned flags = 0;
};

// Splits a host path. A last component "." or ".." belongs to the directory.
path_parts split_host_path(std::string_view path);

// Joins drive, directory, name and extension, adding the separator after a
// directory and the dot before an extension where they are missing.
std::string join_host_path(const path_parts& parts);

// Splits an announced ish file name by DOS rules ("\" and "/" separate, a
// leading drive, Shift JIS double-byte characters) and returns its base name:
// the last component up to its last dot.
std::string dos_base_name(std::string_view announced);
