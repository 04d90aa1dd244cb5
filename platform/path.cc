#include "platform/path.h"

#include <cstddef>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool is_ascii_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_sjis_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool is_sjis_trail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

#ifdef _WIN32

// Windows reads paths as MS-DOS did: both slashes separate and a drive may
// lead.
constexpr char k_host_separator = '\\';

bool is_host_separator(unsigned char c) { return c == '\\' || c == '/'; }

std::size_t host_drive_length(std::string_view path) {
  return path.size() >= 2 &&
                 is_ascii_letter(static_cast<unsigned char>(path[0])) &&
                 path[1] == ':'
             ? 2
             : 0;
}

// A double-byte character of the code page that arguments and file names
// come in: its second byte may equal "\" but never separates. Every such
// code page's second bytes are 0x40 or above, so "/" and "." stand alone.
bool starts_double_byte(unsigned char lead, unsigned char next) {
  return next >= 0x40 && IsDBCSLeadByte(lead) != 0;
}

#else

constexpr char k_host_separator = '/';

bool is_host_separator(unsigned char c) { return c == '/'; }

std::size_t host_drive_length(std::string_view) { return 0; }

bool starts_double_byte(unsigned char, unsigned char) { return false; }

#endif

// Where the last component of a host path begins, after any drive.
std::size_t last_component_start(std::string_view path, std::size_t from) {
  std::size_t start = from;
  for (std::size_t i = from; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (i + 1 < path.size() &&
        starts_double_byte(c, static_cast<unsigned char>(path[i + 1]))) {
      ++i;
    } else if (is_host_separator(c)) {
      start = i + 1;
    }
  }
  return start;
}

}  // namespace

path_parts split_host_path(std::string_view path) {
  path_parts parts;
  std::size_t drive = host_drive_length(path);
  std::size_t last_start = last_component_start(path, drive);
  std::string_view last = path.substr(last_start);
  if (last == "." || last == "..") {
    // Names a directory, never a file: "." is not an empty name with an
    // empty extension.
    last_start = path.size();
    last = {};
  }
  parts.drive = std::string(path.substr(0, drive));
  parts.dir = std::string(path.substr(drive, last_start - drive));
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(last);
  } else {
    parts.name = std::string(last.substr(0, dot));
    parts.ext = std::string(last.substr(dot));
    parts.flags |= k_path_extension;
  }
  if (!parts.name.empty()) parts.flags |= k_path_name;
  if (!parts.dir.empty()) parts.flags |= k_path_directory;
  if (!parts.drive.empty()) parts.flags |= k_path_drive;
  if (has_wildcard(last)) parts.flags |= k_path_wildcards;
  return parts;
}

host_path_cuts cut_host_path(std::string_view path) {
  host_path_cuts cuts;
  cuts.drive = host_drive_length(path);
  const std::size_t last_start = last_component_start(path, cuts.drive);
  const std::string_view last = path.substr(last_start);
  if (last == "." || last == "..") {
    // All of it is directory, which ends in a dot, not a separator.
    cuts.name_end = path.size();
    cuts.separator = k_host_separator;
    return cuts;
  }
  // A directory ends just after a separator, so none is added.
  const std::size_t dot = last.rfind('.');
  cuts.name_end =
      dot == std::string_view::npos ? path.size() : last_start + dot;
  return cuts;
}

std::string join_host_path(const path_parts& parts) {
  std::string path = parts.drive;
  path += parts.dir;
  if (!parts.dir.empty() &&
      !is_host_separator(static_cast<unsigned char>(parts.dir.back()))) {
    path += k_host_separator;
  }
  path += parts.name;
  if (!parts.ext.empty() && parts.ext.front() != '.') path += '.';
  path += parts.ext;
  return path;
}

std::string dos_base_name(std::string_view announced) {
  return std::string(dos_base_view(announced));
}

std::string_view dos_base_view(std::string_view announced) {
  std::size_t i = 0;
  if (announced.size() >= 2 &&
      is_ascii_letter(static_cast<unsigned char>(announced[0])) &&
      announced[1] == ':') {
    i = 2;
  }
  std::size_t start = i;
  std::size_t dot = std::string_view::npos;
  while (i < announced.size()) {
    unsigned char c = static_cast<unsigned char>(announced[i]);
    if (is_sjis_lead(c) && i + 1 < announced.size() &&
        is_sjis_trail(static_cast<unsigned char>(announced[i + 1]))) {
      // One double-byte character: its second byte may equal "\" but is
      // never a separator.
      i += 2;
      continue;
    }
    if (c == '\\' || c == '/') {
      start = i + 1;
      dot = std::string_view::npos;
    } else if (c == '.') {
      dot = i;
    }
    ++i;
  }
  std::size_t end = dot == std::string_view::npos ? announced.size() : dot;
  return announced.substr(start, end - start);
}
