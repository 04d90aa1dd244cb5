#include "platform/dir_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

#include "platform/fault.h"
#include "platform/text_hash.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace {

enum class index_state { off, wanted, ready, unusable };

index_state dir_index_state = index_state::off;

// The indexed names by their base, the name but its four-byte extension:
// each base's record holds one bit per extension it is found with (".ISH",
// ".%nn", ".Inn"), so that testing the numbers of one base in turn hashes it
// once. Bases are packed into one string and found by open addressing, so
// that adding, finding and dropping a name takes no heap block of its own.
struct name_set {
  static constexpr std::size_t k_extensions = 201;
  struct slot {
    std::size_t at = 0;    // where the base starts in text
    std::size_t size = 0;  // its length
    bool used = false;
    std::uint64_t bits[(k_extensions + 63) / 64] = {};
  };
  std::string text;
  std::vector<slot> slots;  // a power of two of them, or none
  std::size_t used = 0;     // slots used
  // The slot found last, tried first: a temporary name's base is asked for
  // its free number and then added, and its next name is asked the same.
  // Only a hint, as each base has one slot: what the slot holds decides.
  std::size_t last = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// NAME.ISH, NAME.Inn and NAME.%nn: the names whose tests the index answers.
// It holds every entry of these forms, so that a name not held is free.
bool indexable(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  if (ext == ".ISH") return true;
  return ext[0] == '.' && (ext[1] == '%' || ext[1] == 'I') &&
         is_digit(ext[2]) && is_digit(ext[3]);
}

// The bit of an indexable name's extension.
std::size_t extension_bit(std::string_view name) {
  std::string_view ext = name.substr(name.size() - 4);
  if (ext[2] == 'S') return 0;  // ".ISH"
  const std::size_t number = static_cast<std::size_t>(ext[2] - '0') * 10 +
                             static_cast<std::size_t>(ext[3] - '0');
  return (ext[1] == '%' ? 1 : 101) + number;
}

std::string_view base_at(const name_set& set, const name_set::slot& s) {
  return std::string_view(set.text).substr(s.at, s.size);
}

// The slot holding base, or the free slot that ends its probe; the set has
// slots.
[[gnu::noinline]] name_set::slot* probe_slot(name_set* set,
                                             std::string_view base) {
  const std::size_t mask = set->slots.size() - 1;
  for (std::size_t i = text_hash(base) & mask;; i = (i + 1) & mask) {
    name_set::slot* s = &set->slots[i];
    if (!s->used || base_at(*set, *s) == base) {
      set->last = i;
      return s;
    }
  }
}

// probe_slot after a look at the slot found last, inline: the look mostly
// finds it.
inline name_set::slot* find_slot(name_set* set, std::string_view base) {
  if (set->last < set->slots.size()) {
    name_set::slot* s = &set->slots[set->last];
    if (s->used && s->size == base.size() &&
        std::memcmp(set->text.data() + s->at, base.data(), base.size()) == 0) {
      return s;
    }
  }
  return probe_slot(set, base);
}

// The record of base, or null.
const name_set::slot* find_base(name_set* set, std::string_view base) {
  if (set->slots.empty()) return nullptr;
  const name_set::slot* s = find_slot(set, base);
  return s->used ? s : nullptr;
}

bool has_bit(const name_set::slot& s, std::size_t bit) {
  return (s.bits[bit / 64] >> (bit % 64) & 1u) != 0;
}

// name must be indexable.
bool set_has(name_set* set, std::string_view name) {
  const name_set::slot* s = find_base(set, name.substr(0, name.size() - 4));
  return s != nullptr && has_bit(*s, extension_bit(name));
}

// Makes room for one more base: at least twice as many slots as are used.
void make_room(name_set* set) {
  if (2 * (set->used + 1) <= set->slots.size()) return;
  name_set old;
  old.text.swap(set->text);
  old.slots.swap(set->slots);
  old.used = set->used;
  std::size_t count = 64;
  while (count < 4 * (old.used + 1)) count *= 2;
  set->slots.assign(count, name_set::slot{});
  set->text.reserve(old.text.size());
  for (const name_set::slot& s : old.slots) {
    if (!s.used) continue;
    const std::string_view base = base_at(old, s);
    name_set::slot* to = find_slot(set, base);
    *to = s;
    to->at = set->text.size();
    set->text.append(base);
  }
  set->used = old.used;
}

// name must be indexable.
void set_add(name_set* set, std::string_view name) {
  make_room(set);
  const std::string_view base = name.substr(0, name.size() - 4);
  name_set::slot* s = find_slot(set, base);
  if (!s->used) {
    *s = name_set::slot{};
    s->at = set->text.size();
    s->size = base.size();
    s->used = true;
    set->text.append(base);
    ++set->used;
  }
  const std::size_t bit = extension_bit(name);
  s->bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// A base stays when its last name goes: it is likely asked for again.
void set_drop(name_set* set, std::string_view name) {
  if (set->slots.empty() || !indexable(name)) return;
  name_set::slot* s = find_slot(set, name.substr(0, name.size() - 4));
  if (!s->used) return;
  const std::size_t bit = extension_bit(name);
  s->bits[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
}

// The entries of the current directory whose names the passes ask for.
name_set indexed_names;

// A name of this directory alone, which lstat would look up as it is.
bool plain_name(std::string_view path) {
  return !path.empty() && path != "." && path != ".." &&
         path.find('/') == std::string_view::npos &&
         path.find('\0') == std::string_view::npos;
}

#if defined(__linux__)
// Whether two different names always name two different entries here: file
// systems known to compare names byte for byte, unless the directory is
// marked to fold case.
bool names_compare_exactly(int dir_fd) {
  struct statfs info;
  if (fstatfs(dir_fd, &info) != 0) return false;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0x9123683Eu:  // btrfs
    case 0x58465342u:  // xfs
      return true;
    case 0x0000EF53u:  // ext2, ext3, ext4
    case 0xF2F52010u:  // f2fs
    case 0x01021994u:  // tmpfs
    case 0x794C7630u:  // overlay
      break;
    default:
      return false;
  }
  int flags = 0;
  if (ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (static_cast<unsigned>(flags) & FS_CASEFOLD_FL) == 0;
}
#else
bool names_compare_exactly(int) { return false; }
#endif

unsigned char swap_ascii_case(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  return c;
}

// One look at an entry's name with its letters in the other case: a file
// system that finds it folds case (xfs can be made so), whatever its type
// says. True when it does not, or when no entry has a letter to try.
bool case_probe_passes(const std::unordered_set<std::string>& all) {
  for (const std::string& name : all) {
    std::string swapped = name;
    for (char& c : swapped) {
      c = static_cast<char>(swap_ascii_case(static_cast<unsigned char>(c)));
    }
    if (swapped == name || all.count(swapped) != 0) continue;
    struct stat info;
    return lstat(swapped.c_str(), &info) != 0 && errno == ENOENT;
  }
  return true;
}

// Lists the current directory into indexed_names; false when the listing
// cannot be trusted to answer exactly.
bool build_index() {
  if (fault_hit(fault_op::list)) {
    errno = EIO;
    return false;
  }
  int fd;
  do {
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (!names_compare_exactly(fd)) {
    close(fd);
    return false;
  }
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    close(fd);
    return false;
  }
  // A few names beyond the indexed ones, for the probe.
  constexpr std::size_t k_probe_names = 16;
  std::unordered_set<std::string> probe;
  std::vector<std::string> indexed_probe;
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(stream);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (indexable(name)) {
      set_add(&indexed_names, name);
      if (indexed_probe.size() < k_probe_names)
        indexed_probe.emplace_back(name);
    } else if (probe.size() < k_probe_names) {
      probe.emplace(name);
    }
  }
  closedir(stream);
  if (!ok) return false;
  for (const std::string& name : indexed_probe) {
    if (probe.size() >= 2 * k_probe_names) break;
    probe.emplace(name);
  }
  return case_probe_passes(probe);
}

void drop_index(index_state state) {
  dir_index_state = state;
  indexed_names = name_set{};
}

}  // namespace

void begin_dir_index() { drop_index(index_state::wanted); }

void end_dir_index() { drop_index(index_state::off); }

namespace {

// Whether the index answers for path, the listing made first when due.
bool answers_for(const std::string& path) {
  if (dir_index_state == index_state::off ||
      dir_index_state == index_state::unusable || !plain_name(path) ||
      !indexable(path)) {
    return false;
  }
  if (dir_index_state == index_state::wanted) {
    if (!build_index()) {
      drop_index(index_state::unusable);
      return false;
    }
    dir_index_state = index_state::ready;
  }
  return true;
}

}  // namespace

bool dir_index_answer(const std::string& path, bool* exists) {
  if (!answers_for(path)) return false;
  *exists = set_has(&indexed_names, path);
  return true;
}

bool dir_index_first_free(const std::string& path, int from, int* number) {
  // No number to test: no test, so no listing made for one.
  if (from > 99 || !answers_for(path) || !is_digit(path[path.size() - 2])) {
    return false;
  }
  const name_set::slot* s = find_base(
      &indexed_names, std::string_view(path).substr(0, path.size() - 4));
  const std::size_t first = path[path.size() - 3] == '%' ? 1 : 101;
  int n = from;
  while (n <= 99 && s != nullptr &&
         has_bit(*s, first + static_cast<std::size_t>(n))) {
    ++n;
  }
  *number = n;
  return true;
}

void note_entry_made(const char* path) {
  if (dir_index_state != index_state::ready) return;
  if (!plain_name(path)) {
    // It may lie here after all ("./X.%00").
    drop_index(index_state::unusable);
  } else if (indexable(path)) {
    set_add(&indexed_names, path);
  }
}

void note_entry_gone(const char* path) {
  if (dir_index_state != index_state::ready) return;
  if (!plain_name(path)) {
    drop_index(index_state::unusable);
  } else {
    set_drop(&indexed_names, path);
  }
}

void note_entries_unknown() {
  // A listing still to be made sees the directory as it is then.
  if (dir_index_state != index_state::ready) return;
  drop_index(index_state::unusable);
}
