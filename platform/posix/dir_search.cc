#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <utility>

#include "platform/dir_index.h"
#include "platform/fault.h"

namespace {

unsigned char fold_ascii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// "*" any run of bytes, "?" one byte, ASCII letters without regard to case.
// Only the last "*" seen is ever retried, so the cost is at most the product
// of the two lengths, however many stars the pattern holds.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                fold_ascii(static_cast<unsigned char>(pattern[p])) ==
                    fold_ascii(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The common pattern "*" and a tail without wildcards ("*.LOG") matches the
// names that end in the tail: wildcard_match's retries, one per byte of the
// name, come to the same.
bool is_star_and_tail(std::string_view pattern) {
  return pattern.size() >= 1 && pattern[0] == '*' &&
         pattern.find_first_of("*?", 1) == std::string_view::npos;
}

bool ends_in(std::string_view tail, std::string_view name) {
  if (name.size() < tail.size()) return false;
  const std::string_view end = name.substr(name.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (fold_ascii(static_cast<unsigned char>(tail[i])) !=
        fold_ascii(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// Directories and links that lead to one; a dangling link is a file.
unsigned entry_attrib(const std::string& dir, const struct dirent* entry) {
#ifdef DT_DIR
  if (entry->d_type == DT_DIR) return k_attr_directory;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return 0;
#endif
  struct stat info;
  std::string path = dir + entry->d_name;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return k_attr_directory;
  }
  return 0;
}

// Lists dir ("" for the current one, otherwise written so that the entry
// name can follow it) and keeps the entries that fit, in strcmp order.
// *failed is set when the directory exists but cannot be read to its end.
template <typename Fits>
std::vector<dir_entry> list_dir(const std::string& dir, Fits fits,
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
  DIR* stream = opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) {
    *failed = errno != ENOENT && errno != ENOTDIR;
    return found;
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(stream);
    if (entry == nullptr) {
      // A listing cut short would hide entries; report none rather than
      // some.
      if (errno != 0) {
        found.clear();
        *failed = true;
      }
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!fits(name)) continue;
    found.push_back(dir_entry{std::string(name), entry_attrib(dir, entry)});
  }
  closedir(stream);
  // Sorting places rather than entries moves no names: a listing of
  // thousands of leftovers costs a fraction. std::string compares as
  // unsigned bytes, which is strcmp's order.
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&found](std::size_t a, std::size_t b) {
    return found[a].name < found[b].name;
  });
  std::vector<dir_entry> sorted;
  sorted.reserve(found.size());
  for (std::size_t i : order) {
    if (!sorted.empty() && sorted.back().name == found[i].name) continue;
    sorted.push_back(std::move(found[i]));
  }
  return sorted;
}

}  // namespace

std::vector<dir_entry> search_dir(std::string_view pattern, bool* failed) {
  std::size_t slash = pattern.rfind('/');
  std::size_t last_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string dir(pattern.substr(0, last_start));
  std::string_view last = pattern.substr(last_start);
  if (is_star_and_tail(last)) {
    const std::string_view tail = last.substr(1);
    return list_dir(
        dir, [tail](std::string_view name) { return ends_in(tail, name); },
        failed);
  }
  return list_dir(
      dir, [last](std::string_view name) { return wildcard_match(last, name); },
      failed);
}

std::vector<dir_entry> search_leftovers(bool* failed) {
  return list_dir(
      std::string(),
      [](std::string_view name) {
        std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) return false;
        std::string_view ext = name.substr(dot + 1);
        return !ext.empty() && ext.front() == '%' && ext.size() <= 3;
      },
      failed);
}

bool entry_exists(const std::string& path) {
  bool exists = false;
  if (dir_index_answer(path, &exists)) return exists;
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

int first_free_number(std::string* path, int from) {
  int number = 100;
  if (!dir_index_first_free(*path, from, &number)) {
    for (number = from; number <= 99; ++number) {
      put_number(path, number);
      if (!entry_exists(*path)) return number;
    }
  }
  put_number(path, number <= 99 ? number : 99);
  return number;
}
