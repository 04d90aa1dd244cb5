#pragma once
// Output files, written in the host's text mode, every failure reported.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline constexpr std::size_t k_output_buffer_size = std::size_t{64} * 1024;

struct output_file {
  int fd = -1;
  std::size_t len = 0;  // bytes waiting in buf
  char* buf = nullptr;  // k_output_buffer_size bytes, owned
  // A file made without an entry: the path it is given when nothing else
  // names it; empty for a file made under its path.
  std::string unnamed_path;
};

// Creates path exclusively (never through an entry that exists, links
// included). False when the entry exists or cannot be created.
bool create_output(output_file* file, const char* path);

// create_output for a file that will likely end under another name: where
// the system allows, the file gets no directory entry yet, and close_output
// gives it path, or close_output_for_naming and name_output another name,
// so that a file finished under its final name costs no rename. Counts as
// one creation. Without an entry of its own, an entry at path made
// meanwhile is only met when the file is given that name, which is then
// refused as exclusive creation refuses it.
bool create_unnamed_output(output_file* file, const char* path);

// Writes n bytes; a newline becomes the host's line end. False on failure.
bool write_output(output_file* file, const char* data, std::size_t n);

// Writes n bytes and a newline, as write_output of both would. False on
// failure.
inline bool write_output_line(output_file* file, const char* data,
                              std::size_t n) {
#if !defined(_WIN32)
  // Here text mode writes a newline as it is, so a line that fits with room
  // to spare goes in at once, and nothing is written out yet.
  if (n + 1 < k_output_buffer_size - file->len) {
    std::memcpy(file->buf + file->len, data, n);
    file->buf[file->len + n] = '\n';
    file->len += n + 1;
    return true;
  }
#endif
  return write_output(file, data, n) && write_output(file, "\n", 1);
}

// The most write_output_line_padded copies at once.
inline constexpr std::size_t k_padded_line = 80;

// write_output_line for a line whose text may be read k_padded_line bytes
// past its start, as a line in place or in a line buffer may: a short line
// is then copied in whole 16-byte pieces, without a call.
inline bool write_output_line_padded(output_file* file, const char* data,
                                     std::size_t n) {
#if !defined(_WIN32)
  if (n < k_padded_line && k_padded_line < k_output_buffer_size - file->len) {
    char* to = file->buf + file->len;
    for (std::size_t i = 0; i < k_padded_line; i += 16) {
      char piece[16];
      std::memcpy(piece, data + i, 16);
      std::memcpy(to + i, piece, 16);
    }
    to[n] = '\n';
    file->len += n + 1;
    return true;
  }
#endif
  return write_output_line(file, data, n);
}

// The free bytes of the buffer, from *to on, for text put there directly;
// 0 where text mode changes a newline (Windows). Bytes put there count as
// written once passed to output_added.
inline std::size_t output_room(output_file* file, char** to) {
#if !defined(_WIN32)
  *to = file->buf + file->len;
  return k_output_buffer_size - file->len;
#else
  (void)file;
  *to = nullptr;
  return 0;
#endif
}

// Counts n bytes put at output_room as written, as write_output of them
// would when n is below the room: nothing is written out yet.
inline void output_added(output_file* file, std::size_t n) { file->len += n; }

// Writes out what is buffered. False on failure.
bool flush_output(output_file* file);

// Flushes and puts the data on stable storage. False on failure.
bool sync_output(output_file* file);

// Flushes and closes. False when anything failed; the file is closed either
// way.
bool close_output(output_file* file);

// Frees the buffer that a file closed on the calling thread left for its
// next file to take.
void release_spare_output_buffer();

// close_output, except that a file still without an entry keeps its
// descriptor when all went well, for name_output to name. On failure the file
// is closed under its path, as close_output leaves it.
bool close_output_for_naming(output_file* file);

// How name_output ended.
enum class naming { as_final, as_path, lost };

// Gives the file that close_output_for_naming left the name final_path, as
// rename_no_replace(path, final_path) would (never over an entry, counted as
// a rename), or, when final_path is null or that fails, leaves it under path,
// the path it was created for. A file that has an entry already is renamed.
// lost: the file could be given no name (its data is gone), or its close
// failed.
naming name_output(output_file* file, const char* path, const char* final_path);

// True when create_unnamed_output may make files without an entry here, as
// far as is known yet: false once they were refused.
bool unnamed_outputs_usable();

// create_unnamed_output for a thread other than the main one: it fails
// where the file cannot be made without an entry, instead of making one,
// and changes nothing that other threads use. The file bears no name at
// all (unnamed_path empty) until the caller gives it one.
bool create_unnamed_output_only(output_file* file, const char* path);

// What close_output_for_naming checks (the flush and the close's own
// failure) for a file of create_unnamed_output_only, which keeps its
// descriptor either way; its buffer is released. False on failure.
bool hold_unnamed_output(output_file* file);

// Gives a file of create_unnamed_output_only the entry path, as exclusive
// creation would (never over an entry). False when it cannot, and nothing
// has changed.
bool link_unnamed_output(output_file* file, const char* path);

// Closes the descriptor of a file that hold_unnamed_output held, with no
// counted call; one still without an entry is gone with it. False when the
// close failed.
bool end_held_output(output_file* file);

// Renames from to to, failing when to exists. False on failure.
bool rename_no_replace(const char* from, const char* to);

// Deletes a file. False on failure.
bool remove_file(const char* path);

// Bytes written to output files since the last reset_output_bytes_written.
std::uint64_t output_bytes_written();

void reset_output_bytes_written();
