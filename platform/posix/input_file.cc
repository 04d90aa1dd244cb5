#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELKOR_WIDE_MOVES 1
#endif

#include "platform/fault.h"

// Logs of more than 2 GiB need 64-bit offsets.
static_assert(sizeof(off_t) >= sizeof(std::int64_t),
              "build with 64-bit file offsets");

// The bytes after the buffered ones lie at buf_pos + len. Until the first
// move outside the buffer the descriptor's offset is there too and plain
// reads go on (a log may be a pipe); after it every read gives its offset
// (pread), so that a move costs no system call of its own.

namespace {

// Bytes before the next unread one that making room keeps: the scanner goes
// back to just after a fragment's start line when it gives the fragment up.
constexpr std::size_t k_history = std::size_t{32} * 1024;

// The largest read once the buffer is in use; the history stays beside it.
constexpr std::size_t k_max_read = k_input_buffer_room - k_history;

// The first read after going to a place outside the buffer: copying and
// trimming read one fragment from the middle of a file, often a few lines.
constexpr std::size_t k_first_read = std::size_t{4} * 1024;

// Buffers of closed files, kept for the next ones: copying and trimming
// open a file per fragment, and a fresh buffer each time would cost the
// system calls and page faults of growing and shrinking the heap. Each
// thread keeps its own.
constexpr std::size_t k_spare_buffers = 4;
thread_local char* spare_buffers[k_spare_buffers] = {};
thread_local std::size_t spare_count = 0;

#if defined(VELKOR_WIDE_MOVES)
// Asked once, by whichever thread moves first.
bool wide_moves_usable() {
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return usable;
}

// move_down's rounds of 128 bytes, in 32-byte moves; returns the bytes
// moved. Each round loads all it moves before it stores, so a move by less
// than a round is whole too.
__attribute__((target("avx2"))) std::size_t move_down_wide(char* buf,
                                                           std::size_t from,
                                                           std::size_t n) {
  std::size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const auto* src = reinterpret_cast<const __m256i*>(buf + from + i);
    auto* dst = reinterpret_cast<__m256i*>(buf + i);
    const __m256i a = _mm256_loadu_si256(src);
    const __m256i b = _mm256_loadu_si256(src + 1);
    const __m256i c = _mm256_loadu_si256(src + 2);
    const __m256i d = _mm256_loadu_si256(src + 3);
    _mm256_storeu_si256(dst, a);
    _mm256_storeu_si256(dst + 1, b);
    _mm256_storeu_si256(dst + 2, c);
    _mm256_storeu_si256(dst + 3, d);
  }
  return i;
}
#endif

// Moves buf[from, from + n) to the front in 16- or 32-byte moves: the
// library's memmove takes a string instruction for blocks this large, which
// counts as one instruction per byte wherever instructions are counted.
void move_down(char* buf, std::size_t from, std::size_t n) {
  if (from == 0) return;
  std::size_t i = 0;
#if defined(VELKOR_WIDE_MOVES)
  if (wide_moves_usable()) i = move_down_wide(buf, from, n);
#endif
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + i), v);
  }
#endif
  for (; i < n; ++i) buf[i] = buf[from + i];
}

char* take_buffer() {
  if (spare_count > 0) return spare_buffers[--spare_count];
  return new (std::nothrow) char[k_input_buffer_span];
}

void give_back_buffer(char* buf) {
  if (buf == nullptr) return;
  if (spare_count < k_spare_buffers) {
    spare_buffers[spare_count++] = buf;
  } else {
    delete[] buf;
  }
}

// Opens path for reading; on failure gives buf back and returns -1, errno
// saying why.
int open_for_reading(const char* path, char* buf) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int saved = errno;
    give_back_buffer(buf);
    errno = saved;
  }
  return fd;
}

}  // namespace

bool open_input(input_file* file, const char* path) {
  *file = input_file{};
  if (fault_hit(fault_op::open)) {
    errno = EIO;
    return false;
  }
  char* buf = take_buffer();
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  const int fd = open_for_reading(path, buf);
  if (fd < 0) return false;
  file->fd = fd;
  file->buf = buf;
  file->base = buf;
  file->want = k_input_buffer_size;
  return true;
}

void close_input(input_file* file) {
  // Nothing was written, so a failing close loses nothing; it is not counted
  // as a close either, which is kept for output files.
  if (file->fd >= 0) close(file->fd);
  give_back_buffer(file->base);
  *file = input_file{};
}

void release_spare_input_buffers() {
  while (spare_count > 0) delete[] spare_buffers[--spare_count];
}

namespace {

// Enough for a few thousand logs and their leftovers; each costs a few
// hundred bytes here and one open file in the system.
constexpr std::size_t k_most_kept = 4096;

// Descriptors the run needs besides those kept: the standard streams, the
// lock of the directory, the file written, the two a comparison reads, a
// listing, with room to spare.
constexpr rlim_t k_others = 32;

// How many descriptors a cache keeps: at most half of what the process may
// open beyond what the run needs anyway, so that its own files always find
// room. A low soft limit is raised towards the hard one first.
std::size_t kept_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  constexpr rlim_t k_wanted = 2 * k_most_kept + k_others;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < k_wanted &&
      limit.rlim_max > limit.rlim_cur) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max < k_wanted ? limit.rlim_max : k_wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return k_most_kept;
  if (limit.rlim_cur <= k_others) return 0;
  const rlim_t half = (limit.rlim_cur - k_others) / 2;
  return half < k_most_kept ? static_cast<std::size_t>(half) : k_most_kept;
}

// Gives the held buffer back; what it held is forgotten.
void drop_held(input_cache* cache) {
  give_back_buffer(cache->held_base);
  cache->held_buf = nullptr;
  cache->held_base = nullptr;
  cache->held_fd = -1;
  cache->held_len = 0;
}

// The slots of by_address start this many, a power of two, and double to
// stay at least twice as many as the kept paths.
constexpr std::size_t k_first_address_slots = 64;

std::size_t address_slot(const input_cache* cache, const char* address) {
  const auto x =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
  return static_cast<std::size_t>((x * 0x9e3779b97f4a7c15u) >> 32) &
         (cache->by_address.size() - 1);
}

// Takes a kept path's address out of by_address.
void forget_address(input_cache* cache, std::list<kept_input>::iterator it) {
  if (it->address == nullptr) return;
  known_address& slot = cache->by_address[address_slot(cache, it->address)];
  if (slot.address == it->address) slot = known_address{};
  it->address = nullptr;
}

// Notes that the string at address last named the kept path, replacing
// what its slot held.
void remember_address(input_cache* cache, std::list<kept_input>::iterator it,
                      const char* address) {
  if (cache->by_address.size() < 2 * cache->kept.size()) {
    std::size_t size = cache->by_address.empty() ? k_first_address_slots
                                                 : cache->by_address.size();
    while (size < 2 * cache->kept.size()) size *= 2;
    for (kept_input& k : cache->kept) k.address = nullptr;
    cache->by_address.assign(size, known_address{});
  }
  forget_address(cache, it);
  known_address& slot = cache->by_address[address_slot(cache, address)];
  if (slot.address != nullptr) slot.kept->address = nullptr;
  slot = known_address{address, it};
  it->address = address;
}

// The kept path equal to path; kept.end() when there is none.
std::list<kept_input>::iterator find_kept(input_cache* cache,
                                          const char* path) {
  if (!cache->by_address.empty()) {
    const known_address& slot = cache->by_address[address_slot(cache, path)];
    if (slot.address == path &&
        std::strcmp(slot.kept->path.c_str(), path) == 0) {
      return slot.kept;
    }
  }
  auto found = cache->by_path.find(std::string_view(path));
  if (found == cache->by_path.end()) return cache->kept.end();
  remember_address(cache, found->second, path);
  return found->second;
}

// Closes the descriptor given back longest ago and makes its entry the
// newest, for path on fd with one user: its nodes and its string's room
// serve again, as a run over many leftovers replaces one at nearly every
// opening. kept.end() when every kept one is in use.
std::list<kept_input>::iterator reuse_oldest(input_cache* cache,
                                             const char* path, int fd) {
  for (auto it = cache->kept.begin(); it != cache->kept.end(); ++it) {
    if (it->users != 0) continue;
    if (cache->held_fd == it->fd) drop_held(cache);
    close(it->fd);
    cache->by_fd[static_cast<std::size_t>(it->fd)] = cache->kept.end();
    forget_address(cache, it);
    auto node = cache->by_path.extract(it->path);
    it->path.assign(path);
    it->fd = fd;
    it->users = 1;
    node.key() = std::string_view(it->path);
    cache->by_path.insert(std::move(node));
    cache->kept.splice(cache->kept.end(), cache->kept, it);
    return it;
  }
  return cache->kept.end();
}

}  // namespace

std::size_t input_cache_default_limit() { return kept_limit(); }

bool open_cached_input(input_cache* cache, input_file* file, const char* path) {
  *file = input_file{};
  // Counted as an opening, kept descriptor or not, so that every fragment's
  // opening can still be made to fail.
  if (fault_hit(fault_op::open)) {
    errno = EIO;
    return false;
  }
  if (!cache->limit_known) {
    cache->limit = kept_limit();
    cache->limit_known = true;
  }
  const auto found = find_kept(cache, path);
  char* buf = nullptr;
  char* base = nullptr;
  if (found != cache->kept.end() && cache->held_fd == found->fd) {
    // What the last fragment read of this file may serve the next one.
    buf = cache->held_buf;
    base = cache->held_base;
    file->held_pos = cache->held_pos;
    file->held_len = cache->held_len;
    cache->held_buf = nullptr;
    cache->held_base = nullptr;
    cache->held_fd = -1;
    cache->held_len = 0;
  } else {
    buf = take_buffer();
    base = buf;
  }
  if (buf == nullptr) {
    errno = ENOMEM;
    return false;
  }
  int fd = -1;
  bool kept = false;
  if (found != cache->kept.end()) {
    ++found->users;
    fd = found->fd;
    kept = true;
  } else {
    fd = open_for_reading(path, buf);
    if (fd < 0) return false;
    // Only a regular file can be read at any offset by several readers; a
    // pipe or a device is read as open_input reads it, and closed after.
    struct stat info;
    auto it = cache->kept.end();
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && cache->limit > 0) {
      if (cache->by_path.size() < cache->limit) {
        it = cache->kept.insert(cache->kept.end(),
                                kept_input{std::string(path), fd, 1});
        cache->by_path.emplace(std::string_view(it->path), it);
      } else {
        it = reuse_oldest(cache, path, fd);
      }
    }
    if (it != cache->kept.end()) {
      const auto slot = static_cast<std::size_t>(fd);
      if (cache->by_fd.size() <= slot) {
        cache->by_fd.resize(slot + 1, cache->kept.end());
      }
      cache->by_fd[slot] = it;
      remember_address(cache, it, path);
      kept = true;
    }
  }
  file->fd = fd;
  file->buf = buf;
  file->base = base;
  file->want = k_input_buffer_size;
  // Others may read through the same descriptor: every read gives its
  // offset.
  file->moved = kept;
  return true;
}

void release_cached_input(input_cache* cache, input_file* file) {
  const auto slot = static_cast<std::size_t>(file->fd);
  if (file->fd < 0 || slot >= cache->by_fd.size() ||
      cache->by_fd[slot] == cache->kept.end()) {
    close_input(file);
    return;
  }
  auto it = cache->by_fd[slot];
  if (--it->users == 0) {
    cache->kept.splice(cache->kept.end(), cache->kept, it);
  }
  drop_held(cache);
  if (file->held_len > 0) {
    // Nothing was read through it: its buffer still holds just what the
    // cache handed it.
    file->buf_pos = file->held_pos;
    file->len = file->held_len;
  }
  cache->held_buf = file->buf;
  cache->held_base = file->base;
  cache->held_fd = file->fd;
  cache->held_pos = file->buf_pos;
  cache->held_len = file->len;
  *file = input_file{};
}

void close_input_cache(input_cache* cache) {
  drop_held(cache);
  for (const kept_input& k : cache->kept) close(k.fd);
  cache->by_fd.clear();
  cache->by_address.clear();
  cache->by_path.clear();
  cache->kept.clear();
}

input_cache::~input_cache() { close_input_cache(this); }

bool fill_input(input_file* file) {
  // Bytes read on go where the held ones lie.
  file->held_len = 0;
  std::size_t want = file->want;
  if (k_input_buffer_room - file->len < want) {
    // Move the unread bytes to the front with a little of what was read
    // before them, so that going back a short way needs no new read.
    std::size_t from = file->cur > k_history ? file->cur - k_history : 0;
    const auto at = static_cast<std::size_t>(file->buf - file->base) + from;
    if (at + k_input_buffer_room <= k_input_buffer_span) {
      file->buf += from;
    } else {
      move_down(file->base, at, file->len - from);
      file->buf = file->base;
    }
    file->buf_pos += static_cast<std::int64_t>(from);
    file->len -= from;
    file->cur -= from;
  }
  if (file->len == k_input_buffer_room) return true;  // all of it unread
  std::size_t room = k_input_buffer_room - file->len;
  if (want > room) want = room;
  if (!file->sequential && file->want >= k_max_read) {
    // Reading on and on: a larger read-ahead helps when the file is not
    // cached. Only advice, so a failure changes nothing.
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file->sequential = true;
  }
  ssize_t n;
  for (;;) {
    if (fault_hit(fault_op::read)) {
      errno = EIO;
      n = -1;
      break;
    }
    char* into = file->buf + file->len;
    n = file->moved
            ? pread(file->fd, into, want,
                    static_cast<off_t>(file->buf_pos +
                                       static_cast<std::int64_t>(file->len)))
            : read(file->fd, into, want);
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) {
    file->error = true;
    file->eof = true;
    return false;
  }
  if (n == 0) {
    file->eof = true;
    return false;
  }
  file->len += static_cast<std::size_t>(n);
  file->want = file->want < k_max_read / 2 ? file->want * 2 : k_max_read;
  return true;
}

bool seek_input(input_file* file, std::int64_t pos) {
  if (fault_hit(fault_op::seek)) {
    errno = EIO;
    file->error = true;
    return false;
  }
  if (pos < 0) {
    errno = EINVAL;
    file->error = true;
    return false;
  }
  if (pos >= file->buf_pos &&
      pos - file->buf_pos <= static_cast<std::int64_t>(file->len)) {
    file->cur = static_cast<std::size_t>(pos - file->buf_pos);
    file->eof = false;
    return true;
  }
  if (file->held_len > 0 && pos >= file->held_pos &&
      pos - file->held_pos < static_cast<std::int64_t>(file->held_len)) {
    file->buf_pos = file->held_pos;
    file->len = file->held_len;
    file->cur = static_cast<std::size_t>(pos - file->held_pos);
    file->held_len = 0;
    file->eof = false;
    file->want = k_first_read;
    return true;
  }
  file->held_len = 0;
  file->buf_pos = pos;
  file->len = 0;
  file->cur = 0;
  file->eof = false;
  file->want = k_first_read;
  file->moved = true;
  return true;
}
