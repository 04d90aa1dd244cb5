#pragma once
// A file read in binary mode through a fixed buffer of our own, with exact
// 64-bit byte positions. Memory does not grow with the file or its lines.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fault.h"
#include "platform/text_hash.h"

// The first read after opening requests this many bytes; later reads
// request more.
inline constexpr std::size_t k_input_buffer_size = std::size_t{64} * 1024;

// The room of the buffer: the largest read and bytes kept from before it.
inline constexpr std::size_t k_input_buffer_room = std::size_t{256} * 1024;

// The size a buffer is allocated with. The room of k_input_buffer_room
// bytes that a file reads into slides along it, and the bytes kept are
// moved back to its start only when the room reaches its end: reading on
// costs a move every few reads instead of one at every read. The reads made
// are the same as with a buffer of the room alone.
inline constexpr std::size_t k_input_buffer_span = std::size_t{1024} * 1024;
static_assert(k_input_buffer_span >= k_input_buffer_room);

struct input_file {
  int fd = -1;
  std::int64_t buf_pos = 0;  // file offset of buf[0]
  std::size_t len = 0;       // valid bytes in buf
  std::size_t cur = 0;       // next byte to read
  bool eof = false;          // a read reached the end of the file
  bool error = false;        // a read, seek or position query failed
  char* buf = nullptr;       // k_input_buffer_room bytes, in base's
  char* base = nullptr;      // the buffer as allocated, owned
  std::size_t want = 0;      // the most bytes the next read requests
  bool sequential = false;   // the system was advised of sequential reading
  // Every read gives its offset: the file moved outside the buffer, or
  // shares its descriptor.
  bool moved = false;
  // 0 when opened. A reader that remembers what it saw in a file numbers
  // the opening and keeps what it remembers under that number.
  std::uint64_t serial = 0;
  // Until the first read, buf may still hold bytes of the file that an
  // earlier opening of it read: [held_pos, held_pos + held_len), for a move
  // to take without reading them again.
  std::int64_t held_pos = 0;
  std::size_t held_len = 0;
};

// Opens path for reading. False when it cannot be opened.
bool open_input(input_file* file, const char* path);

// Closes the file and releases its buffer; safe on a file never opened.
void close_input(input_file* file);

// Frees the buffers that files closed on this thread left for the next
// files it opens to take. Each thread keeps its own, and frees them before
// it ends.
void release_spare_input_buffers();

// A descriptor that an input_cache keeps open for its path.
struct kept_input {
  std::string path;
  int fd = -1;
  int users = 0;                  // files reading through it now
  const char* address = nullptr;  // where its path last came from
};

// The address of the string that last named a kept path. Only a hint: it
// is used when the text at the address still equals the kept path, so a
// caller may pass any string; one whose text stays at one address (an
// interned one) is then found without hashing it.
struct known_address {
  const char* address = nullptr;  // null when free
  std::list<kept_input>::iterator kept;
};

// Inline, as each opening of a path not kept hashes it a few times.
struct kept_path_hash {
  std::size_t operator()(std::string_view path) const {
    return static_cast<std::size_t>(text_hash(path));
  }
};

// Descriptors of one pass kept open between the fragments read from them,
// so that a path opened again costs no system call. Each file opened through
// the cache has a buffer of its own; only the one given back last stays
// with the cache, for the next opening of its path. Beyond that a kept path
// costs a few hundred bytes. At most limit are kept, the one given back
// longest ago closed first. Not to be copied or moved once used.
struct input_cache {
  std::list<kept_input> kept;  // given back longest ago first
  std::unordered_map<std::string_view, std::list<kept_input>::iterator,
                     kept_path_hash>
      by_path;  // keys point into kept
  // By descriptor; kept.end() where the descriptor is not kept.
  std::vector<std::list<kept_input>::iterator> by_fd;
  // By a hash of the address; each kept path is in the slot of its address
  // or in none, and a slot names a kept path or none.
  std::vector<known_address> by_address;
  // The buffer of the file given back last, with what it holds of that
  // kept descriptor's file, for the next opening of the same path.
  char* held_buf = nullptr;
  char* held_base = nullptr;  // held_buf's allocation
  int held_fd = -1;
  std::int64_t held_pos = 0;
  std::size_t held_len = 0;
  std::size_t limit = 0;
  bool limit_known = false;

  input_cache() = default;
  input_cache(const input_cache&) = delete;
  input_cache& operator=(const input_cache&) = delete;
  // Whatever ends the pass, the descriptors and the buffer go with it.
  ~input_cache();
};

// Opens path for reading as open_input does (and fails where it fails),
// through a descriptor the cache keeps for the path when it has one. A path
// passed again at the same address is found with one comparison. The file
// reads as one opened anew: at position 0, indicators clear, the same bytes
// at every position; every read gives its offset. Bytes that the last file
// given back read through the same descriptor may serve it without being
// read again.
bool open_cached_input(input_cache* cache, input_file* file, const char* path);

// Closes a file as close_input does, but gives its descriptor to the cache
// for the next opening of its path; safe on a file never opened.
void release_cached_input(input_cache* cache, input_file* file);

// Closes every descriptor the cache keeps; the files it gave out must all
// be given back first.
void close_input_cache(input_cache* cache);

// The most descriptors a cache whose limit is not set keeps, as it finds
// at its first opening; the first call may raise the process's soft limit
// on open files towards the hard one, as that opening does.
std::size_t input_cache_default_limit();

// Reads more bytes after the buffered ones. False at the end of the file
// (eof set) or on a read error (error and eof set).
bool fill_input(input_file* file);

// Makes the read that the reader would make for the next byte when none
// is buffered, as after a seek: the next line can then be read in place.
// False where the reader's read would have failed: at the end of the file
// or on an error.
inline bool buffer_input(input_file* file) {
  return file->cur != file->len || fill_input(file);
}

// The position of the next byte to be read. False (error set) on failure.
// Inline: called at nearly every line.
inline bool tell_input(input_file* file, std::int64_t* pos) {
  if (fault_hit(fault_op::tell)) {
    errno = EIO;
    file->error = true;
    return false;
  }
  *pos = file->buf_pos + static_cast<std::int64_t>(file->cur);
  return true;
}

// Moves to pos and clears the end-of-file indicator. False (error set) on
// failure.
bool seek_input(input_file* file, std::int64_t pos);

// Says that about `bytes` bytes will be read from the file's position on:
// the next read requests that many, rounded up to whole pages and at most
// 128 KiB, instead of the usual first read, so that a short piece of a file
// costs a short read.
inline void expect_input(input_file* file, std::size_t bytes) {
  constexpr std::size_t k_page = 4096;
  constexpr std::size_t k_most = std::size_t{128} * 1024;
  const std::size_t rounded = (bytes + k_page - 1) / k_page * k_page;
  file->want = rounded < k_page ? k_page : rounded > k_most ? k_most : rounded;
}

// Clears the end-of-file and error indicators.
inline void clear_input(input_file* file) {
  file->eof = false;
  file->error = false;
}

// Reads one byte; -1 at the end of the file or on error (indicators set).
inline int get_input(input_file* file) {
  if (file->cur == file->len && !fill_input(file)) return -1;
  return static_cast<unsigned char>(file->buf[file->cur++]);
}
