// Fuzz target: the line reader against a reader that takes one byte at a
// time, sets its end-of-file indicator when a read finds no byte, and goes
// back after a CR by setting the position it queried, as the templates'
// documents describe.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "platform/input_file.h"
#include "scan/line_reader.h"

namespace {

constexpr int k_cr = 0x0D;
constexpr int k_lf = 0x0A;
constexpr int k_ctrl_z = 0x1A;

// A file in memory with a position and an end-of-file indicator.
struct byte_file {
  const std::string* bytes = nullptr;
  std::size_t pos = 0;
  bool eof = false;
};

int read_byte(byte_file* file) {
  if (file->pos == file->bytes->size()) {
    file->eof = true;
    return -1;
  }
  return static_cast<unsigned char>((*file->bytes)[file->pos++]);
}

// The reader, step by step as documented.
char* reference_read_line(char* buffer, int limit, byte_file* file,
                          std::size_t* length) {
  int room = limit - 1;
  std::size_t stored = 0;
  while (room > 0) {
    int c = read_byte(file);
    if (file->eof) break;
    if (c == k_cr) {
      buffer[stored++] = '\n';
      std::size_t after_cr = file->pos;
      int next = read_byte(file);
      if (file->eof) break;
      if (next != k_lf) file->pos = after_cr;
      break;
    }
    if (c == k_ctrl_z) continue;
    buffer[stored++] = static_cast<char>(c);
    --room;
    if (c == k_lf) break;
  }
  buffer[stored] = '\0';
  *length = stored;
  if (file->eof && stored == 0) return nullptr;
  return buffer;
}

// Filler lines that put the input's own bytes across the end of the input
// buffer, where the reader must look ahead past a CR.
// Long lines, so that few calls reach the interesting bytes; made once.
std::string filler(std::size_t size) {
  static const std::string text = [] {
    std::string line(199, 'f');
    line += '\n';
    std::string all;
    while (all.size() < k_input_buffer_size) all += line;
    return all;
  }();
  return text.substr(0, size);
}

struct call_result {
  bool null = false;
  std::string text;
  std::size_t length = 0;
  bool eof = false;
  std::int64_t pos = 0;
};

std::string describe(const char* what, std::size_t call) {
  return std::string(what) + " differs after call " + std::to_string(call);
}

// Compares one call of each reader from their current positions.
std::string compare_call(input_file* in, byte_file* ref, int limit,
                         std::size_t call) {
  // Exactly limit bytes each, so that a write past them shows under the
  // address sanitizer.
  std::vector<char> got_buf(static_cast<std::size_t>(limit), '\x7f');
  std::vector<char> want_buf(static_cast<std::size_t>(limit), '\x7f');
  std::size_t got_length = 0;
  std::size_t want_length = 0;
  char* got = read_log_line(got_buf.data(), limit, in, &got_length);
  char* want = reference_read_line(want_buf.data(), limit, ref, &want_length);
  if ((got == nullptr) != (want == nullptr))
    return describe("null result", call);
  if (in->error) return describe("error indicator", call);
  if (in->eof != ref->eof) return describe("end-of-file indicator", call);
  if (got_length != want_length ||
      std::memcmp(got_buf.data(), want_buf.data(), want_length + 1) != 0) {
    return describe("line", call);
  }
  std::int64_t pos = 0;
  if (!tell_input(in, &pos)) return describe("position query", call);
  if (pos != static_cast<std::int64_t>(ref->pos))
    return describe("position", call);
  return {};
}

struct open_file {
  input_file file;
  ~open_file() { close_input(&file); }
};

}  // namespace

std::string fuzz_line_reader(const std::uint8_t* data, std::size_t size) {
  // Byte 0 chooses the limit (255, as every caller gives, or 2 to 256: with
  // 1 nothing is ever stored and no reader comes to an end), byte 1 whether
  // filler puts the rest across the end of the input buffer.
  std::uint8_t mode = size > 0 ? data[0] : 0;
  std::uint8_t shift = size > 1 ? data[1] : 0;
  std::size_t skip = size < 2 ? size : 2;
  int limit = mode < 128 ? k_line_limit : 2 + (mode - 128) * 2;
  std::string bytes;
  if ((shift & 1) != 0) bytes = filler(k_input_buffer_size - (shift >> 1));
  bytes.append(reinterpret_cast<const char*>(data + skip), size - skip);

  const char* path = fuzz_scratch_file(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  open_file in;
  if (!open_input(&in.file, path)) return "cannot open the scratch file";
  byte_file ref{&bytes, 0, false};

  std::vector<std::size_t> starts;
  std::size_t call = 0;
  // Through most of the filler the reference would only be slow: there a
  // line is simply the bytes up to the next newline or the limit.
  std::size_t fast_until = bytes.size() - (size - skip);
  fast_until = fast_until > 512 ? fast_until - 512 : 0;
  std::vector<char> line(static_cast<std::size_t>(limit));
  while (ref.pos < fast_until) {
    std::size_t length = 0;
    read_log_line(line.data(), limit, &in.file, &length);
    const char* at = bytes.data() + ref.pos;
    std::size_t want = static_cast<std::size_t>(limit - 1);
    const void* newline = std::memchr(at, '\n', want);
    if (newline != nullptr) {
      want =
          static_cast<std::size_t>(static_cast<const char*>(newline) - at) + 1;
    }
    if (in.file.eof || length != want ||
        std::memcmp(line.data(), at, want) != 0) {
      return "a filler line differs";
    }
    ref.pos += want;
    ++call;
  }
  for (;;) {
    starts.push_back(ref.pos);
    std::string failure = compare_call(&in.file, &ref, limit, ++call);
    if (!failure.empty()) return failure;
    if (ref.eof) break;
    if (call > bytes.size() + 2) return "the reader does not come to an end";
  }
  // Once more at the end: nothing, and the indicator stays set.
  std::string failure = compare_call(&in.file, &ref, limit, ++call);
  if (!failure.empty()) return failure;

  // Going back, as the scanner, trimming and copying do, must read the same
  // lines again: from a few of the line starts, and from the end.
  starts.push_back(bytes.size());
  std::size_t step = starts.size() / 16 + 1;
  for (std::size_t i = 0; i < starts.size(); i += step) {
    std::size_t at = starts[(i + shift) % starts.size()];
    if (!seek_input(&in.file, static_cast<std::int64_t>(at))) {
      return "setting the position failed";
    }
    ref.pos = at;
    ref.eof = false;
    for (int lines = 0; lines < 3 && !ref.eof; ++lines) {
      failure = compare_call(&in.file, &ref, limit, ++call);
      if (!failure.empty()) return "after going back: " + failure;
    }
  }
  return {};
}

VELKOR_FUZZ_ENTRY(fuzz_line_reader)
