#pragma once
// Splitting and joining of paths. Two splitters exist because two kinds of
// text are split: host paths (arguments, file names we open or create) and
// the ish file names announced inside logs, which were written on MS-DOS.

#include <cstddef>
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

// Where split_host_path cuts path, for callers that need no copies of its
// parts: the drive is [0, drive), directory and name together
// [drive, name_end), the extension [name_end, size).
struct host_path_cuts {
  std::size_t drive = 0;
  std::size_t name_end = 0;
  // What join_host_path puts between the directory and an empty name when
  // the directory ends in "." or "..", else 0.
  char separator = 0;
};

// The cuts of split_host_path(path): join_host_path of its parts with the
// extension e (a dot first) is path[0, name_end), separator when not 0, e.
host_path_cuts cut_host_path(std::string_view path);

// Joins drive, directory, name and extension, adding the separator after a
// directory and the dot before an extension where they are missing.
std::string join_host_path(const path_parts& parts);

// Splits an announced ish file name by DOS rules ("\" and "/" separate, a
// leading drive, Shift JIS double-byte characters) and returns its base name:
// the last component up to its last dot.
std::string dos_base_name(std::string_view announced);

// dos_base_name without the copy: the part of announced it returns.
std::string_view dos_base_view(std::string_view announced);
