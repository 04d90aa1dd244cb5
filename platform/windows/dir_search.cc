#include "platform/dir_search.h"

#include <errno.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "platform/fault.h"

namespace {

unsigned char fold_ascii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Without regard to ASCII case first, so that the order is the one a
// case-insensitive file system suggests; bytes decide between names that
// differ only in case.
bool name_before(const dir_entry& a, const dir_entry& b) {
  std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = fold_ascii(static_cast<unsigned char>(a.name[i]));
    unsigned char y = fold_ascii(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

// Runs the C runtime's search over pattern (the system matches "*" and "?"
// without regard to case) and keeps the entries that fit, sorted. *failed
// is set when the directory cannot be read to its end.
template <typename Fits>
std::vector<dir_entry> find_entries(const std::string& pattern, Fits fits,
                                    bool* failed) {
  std::vector<dir_entry> found;
  bool ignored = false;
  if (failed == nullptr) failed = &ignored;
  *failed = false;
  if (fault_hit(fault_op::list)) {
    errno = EIO;
    *failed = true;
    return found;
  }
  _finddatai64_t data;
  intptr_t handle = _findfirsti64(pattern.c_str(), &data);
  if (handle == -1) {
    // No match, or no such directory: no entries.
    *failed = errno != ENOENT;
    return found;
  }
  for (;;) {
    std::string_view name = data.name;
    if (name != "." && name != ".." && fits(name)) {
      unsigned attrib = (data.attrib & _A_SUBDIR) != 0 ? k_attr_directory : 0;
      found.push_back(dir_entry{std::string(name), attrib});
    }
    if (_findnexti64(handle, &data) != 0) {
      // A listing cut short would hide entries; report none rather than
      // some.
      if (errno != ENOENT) {
        found.clear();
        *failed = true;
      }
      break;
    }
  }
  _findclose(handle);
  std::sort(found.begin(), found.end(), name_before);
  found.erase(std::unique(found.begin(), found.end(),
                          [](const dir_entry& a, const dir_entry& b) {
                            return a.name == b.name;
                          }),
              found.end());
  return found;
}

}  // namespace

std::vector<dir_entry> search_dir(std::string_view pattern, bool* failed) {
  return find_entries(
      std::string(pattern), [](std::string_view) { return true; }, failed);
}

std::vector<dir_entry> search_leftovers(bool* failed) {
  // The system's own reading of "*.%??" varies with short names; every
  // entry is listed and the MS-DOS meaning applied here.
  return find_entries(
      "*",
      [](std::string_view name) {
        std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) return false;
        std::string_view ext = name.substr(dot + 1);
        return !ext.empty() && ext.front() == '%' && ext.size() <= 3;
      },
      failed);
}

bool entry_exists(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Only an answer that no such entry is there counts as free; any other
  // failure (a locked or unreadable entry) may hide one.
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
         error != ERROR_INVALID_NAME;
}

int first_free_number(std::string* path, int from) {
  for (int number = from; number <= 99; ++number) {
    put_number(path, number);
    if (!entry_exists(*path)) return number;
  }
  put_number(path, 99);
  return 100;
}
