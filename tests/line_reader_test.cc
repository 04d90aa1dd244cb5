// The line reader: every kind of line end, Ctrl-Z, the line limit, and the
// same lines, lengths and positions as a byte-at-a-time reader over random
// files that cross the input buffer's refill point.

#include "scan/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "scan/line_class.h"
#include "support/temp_dir.h"

namespace {

using line_reader_test = temp_dir_test;

constexpr char k_cr = '\r';
constexpr char k_lf = '\n';
constexpr char k_ctrl_z = 0x1A;

std::string rep(std::size_t n, char c) { return std::string(n, c); }

// What one call gave back.
struct read_result {
  bool null = false;
  std::string text;  // the stored bytes, newline included
  bool eof = false;
  std::int64_t pos = 0;  // tell_input after the call

  bool operator==(const read_result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const read_result& r) {
  out << (r.null ? "null" : "\"");
  if (!r.null) {
    for (char c : r.text) {
      auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && b < 0x7F && b != '\\') {
        out << c;
      } else {
        static const char k_hex[] = "0123456789ABCDEF";
        out << "\\x" << k_hex[b >> 4] << k_hex[b & 15];
      }
    }
    out << "\" (" << r.text.size() << " bytes)";
  }
  return out << " eof " << r.eof << " at " << r.pos;
}

read_result line(std::string text, std::int64_t pos) {
  return {false, std::move(text), false, pos};
}
read_result last(std::string text, std::int64_t pos) {
  return {false, std::move(text), true, pos};
}
read_result end_of_file(std::int64_t pos) { return {true, "", true, pos}; }

// Calls read_log_line until a call sets the end-of-file indicator.
std::vector<read_result> read_all(const std::string& path, int limit = 255) {
  std::vector<read_result> results;
  input_file file;
  if (!open_input(&file, path.c_str())) {
    ADD_FAILURE() << "cannot open " << path;
    return results;
  }
  std::vector<char> buffer(static_cast<std::size_t>(limit) + 1, '#');
  for (int calls = 0; calls < 10000; ++calls) {
    std::size_t length = 99999;
    char* got = read_log_line(buffer.data(), limit, &file, &length);
    read_result r;
    r.null = got == nullptr;
    if (got != nullptr) {
      EXPECT_EQ(got, buffer.data());
      EXPECT_LT(length, static_cast<std::size_t>(limit));
      EXPECT_EQ(buffer[length], '\0') << "no terminator after the line";
      r.text.assign(buffer.data(), length);
    }
    r.eof = file.eof;
    EXPECT_FALSE(file.error);
    EXPECT_TRUE(tell_input(&file, &r.pos));
    results.push_back(r);
    if (file.eof) break;
  }
  close_input(&file);
  return results;
}

struct reader_case {
  const char* what;
  std::string bytes;
  std::vector<read_result> calls;
};

TEST_F(line_reader_test, every_rule_of_the_reader) {
  const std::string x254 = rep(254, 'x');
  const reader_case cases[] = {
      {"CR LF and LF",
       "ABC\r\nDEF\n",
       {line("ABC\n", 5), line("DEF\n", 9), end_of_file(9)}},
      {"LF alone",
       "ABC\nDEF\n",
       {line("ABC\n", 4), line("DEF\n", 8), end_of_file(8)}},
      // The look-ahead after the CR is set back, so D starts the next line.
      {"bare CR",
       "ABC\rDEF\n",
       {line("ABC\n", 4), line("DEF\n", 8), end_of_file(8)}},
      {"LF CR LF is a line and an empty line",
       "ABC\n\r\n",
       {line("ABC\n", 4), line("\n", 6), end_of_file(6)}},
      {"CR CR LF is two empty lines",
       "\r\r\n",
       {line("\n", 1), line("\n", 3), end_of_file(3)}},
      {"LF CR: the CR begins the next line",
       "A\n\rB\n",
       {line("A\n", 2), line("\n", 3), line("B\n", 5), end_of_file(5)}},
      {"last line without line end",
       "ABC\nDEF",
       {line("ABC\n", 4), last("DEF", 7)}},
      {"last byte a bare CR",
       "ABC\nDEF\r",
       {line("ABC\n", 4), last("DEF\n", 8)}},
      {"a lone CR", "\r", {last("\n", 1)}},
      {"empty file", "", {end_of_file(0)}},
      {"Ctrl-Z inside a line",
       std::string("A") + k_ctrl_z + "B\n",
       {line("AB\n", 4), end_of_file(4)}},
      {"Ctrl-Z after the last line end",
       std::string("AB\n") + k_ctrl_z,
       {line("AB\n", 3), end_of_file(4)}},
      {"only Ctrl-Z", std::string(2, k_ctrl_z), {end_of_file(2)}},
      {"Ctrl-Z at the start",
       std::string(1, k_ctrl_z) + "A\n",
       {line("A\n", 3), end_of_file(3)}},
      {"Ctrl-Z before the last byte",
       std::string("AB") + k_ctrl_z,
       {last("AB", 3)}},
      // The look-ahead sees the Ctrl-Z, which is not LF, so the LF after it
      // ends a line of its own.
      {"Ctrl-Z between CR and LF",
       std::string("A\r") + k_ctrl_z + "\nB\n",
       {line("A\n", 2), line("\n", 4), line("B\n", 6), end_of_file(6)}},
      {"Ctrl-Z does not count toward 254",
       rep(250, 'x') + rep(5, k_ctrl_z) + "yyy\n",
       {line(rep(250, 'x') + "yyy\n", 259), end_of_file(259)}},
      {"Ctrl-Z dropped, then cut at 254",
       rep(250, 'x') + rep(5, k_ctrl_z) + "yyyy\n",
       {line(rep(250, 'x') + "yyyy", 259), line("\n", 260), end_of_file(260)}},
      {"Ctrl-Z right after the limit",
       x254 + k_ctrl_z + "\n",
       {line(x254, 254), line("\n", 256), end_of_file(256)}},
      {"300-byte line",
       rep(300, 'x') + "\n",
       {line(x254, 254), line(rep(46, 'x') + "\n", 301), end_of_file(301)}},
      {"332-byte line",
       rep(332, 'x') + "\n",
       {line(x254, 254), line(rep(78, 'x') + "\n", 333), end_of_file(333)}},
      {"333-byte line",
       rep(333, 'x') + "\n",
       {line(x254, 254), line(rep(79, 'x') + "\n", 334), end_of_file(334)}},
      {"254 bytes and LF",
       x254 + "\n",
       {line(x254, 254), line("\n", 255), end_of_file(255)}},
      {"253 bytes and LF fit",
       rep(253, 'x') + "\n",
       {line(rep(253, 'x') + "\n", 254), end_of_file(254)}},
      // At room 1 a CR still stores its newline: 254 bytes.
      {"253 bytes and CR LF",
       rep(253, 'x') + "\r\n",
       {line(rep(253, 'x') + "\n", 255), end_of_file(255)}},
      {"254 bytes and CR LF",
       x254 + "\r\n",
       {line(x254, 254), line("\n", 256), end_of_file(256)}},
      // The limit stops before the end of the file is read.
      {"254 bytes and the end", x254, {line(x254, 254), end_of_file(254)}},
      {"255 bytes and the end", x254 + "y", {line(x254, 254), last("y", 255)}},
      {"NUL stored like any byte",
       std::string("A\0B\n", 4),
       {line(std::string("A\0B\n", 4), 4), end_of_file(4)}},
      {"NUL alone",
       std::string("\0\n", 2),
       {line(std::string("\0\n", 2), 2), end_of_file(2)}},
      {"high bytes pass",
       "\xA1\xFF\x80\x8D\x8A\x9A\n",
       {line("\xA1\xFF\x80\x8D\x8A\x9A\n", 7), end_of_file(7)}},
  };
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("case.log", c.bytes);
    EXPECT_EQ(read_all("case.log"), c.calls);
  }
}

TEST_F(line_reader_test, smaller_limits_cut_earlier) {
  write_file("case.log", "ABCDEF\r\n\r");
  EXPECT_EQ(read_all("case.log", 5),
            (std::vector<read_result>{line("ABCD", 4), line("EF\n", 8),
                                      last("\n", 9)}));
  write_file("case.log", "AB\rC");
  EXPECT_EQ(read_all("case.log", 2),
            (std::vector<read_result>{line("A", 1), line("B", 2), line("\n", 3),
                                      line("C", 4), end_of_file(4)}));
}

// Pieces of a long line are classified like lines of their own.
TEST_F(line_reader_test, last_piece_of_a_long_line_can_be_a_data_line) {
  for (std::size_t size : {332u, 333u}) {
    write_file("case.log", rep(size, 'Q') + "\r\n");
    std::vector<read_result> calls = read_all("case.log");
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string& text = calls[i].text;
      EXPECT_EQ(is_data_line(text.c_str(), text.size()), i == 1) << size;
    }
  }
}

// The reader's rules taken literally: one byte at a time, the CR's look-ahead
// undone by setting the position back to just after the CR.
char* reference_read(char* buffer, int limit, input_file* file,
                     std::size_t* length) {
  int room = limit - 1;
  std::size_t stored = 0;
  while (room != 0) {
    int c = get_input(file);
    if (file->eof) break;
    if (c == k_cr) {
      buffer[stored++] = k_lf;
      std::int64_t after_cr = 0;
      tell_input(file, &after_cr);
      int next = get_input(file);
      if (file->eof) break;
      if (next != k_lf) seek_input(file, after_cr);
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

// Random lines whose lengths sit near the limit and near the data lengths,
// with every kind of line end, Ctrl-Z and NUL sprinkled in.
std::string random_log(std::mt19937* rng, std::size_t size) {
  static const std::size_t k_lengths[] = {0,   1,   2,   77,  78,  79,
                                          80,  252, 253, 254, 255, 256,
                                          300, 507, 508, 509, 762, 1000};
  static const char* const k_ends[] = {
      "\n", "\r", "\r\n", "\n\r", "\r\r", "\r\r\n", "\x1A\n", "\r\x1A\n", ""};
  static const char k_bytes[] = {'a',    'b',      ' ',  '\t',   k_cr,
                                 k_lf,   k_ctrl_z, '\0', '\xFF', '\x8A',
                                 '\x8D', '\x9A',   '-'};
  std::uniform_int_distribution<std::size_t> pick_length(
      0, std::size(k_lengths) - 1);
  std::uniform_int_distribution<std::size_t> pick_end(0, std::size(k_ends) - 1);
  std::uniform_int_distribution<std::size_t> pick_byte(0,
                                                       std::size(k_bytes) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  while (text.size() < size) {
    std::size_t length = k_lengths[pick_length(*rng)];
    int noise = percent(*rng) < 50 ? 0 : percent(*rng) % 20;
    for (std::size_t i = 0; i < length; ++i) {
      text += percent(*rng) < noise ? k_bytes[pick_byte(*rng)] : 'x';
    }
    text += k_ends[pick_end(*rng)];
  }
  text.resize(size);
  return text;
}

// Lays the bytes of pattern over text at every refill point of the input
// buffer, shifted by offset.
void plant_at_refills(std::string* text, const std::string& pattern,
                      std::ptrdiff_t offset) {
  for (std::size_t at = k_input_buffer_size; at < text->size();
       at += k_input_buffer_size) {
    auto start = static_cast<std::ptrdiff_t>(at) + offset;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      auto p = static_cast<std::size_t>(start + static_cast<std::ptrdiff_t>(i));
      if (p < text->size()) (*text)[p] = pattern[i];
    }
  }
}

// Reads the file with both readers side by side and compares every call;
// now and then both go back to a position seen earlier, as the scanner does.
void compare_readers(const std::string& path, int limit, std::mt19937* rng) {
  input_file ours;
  input_file ref;
  ASSERT_TRUE(open_input(&ours, path.c_str()));
  ASSERT_TRUE(open_input(&ref, path.c_str()));
  std::vector<char> a(static_cast<std::size_t>(limit));
  std::vector<char> b(static_cast<std::size_t>(limit));
  std::vector<std::int64_t> seen{0};
  std::uniform_int_distribution<int> percent(0, 99);
  constexpr int k_max_seeks = 40;
  int seeks = 0;
  for (int call = 0;; ++call) {
    std::size_t length_a = 0;
    std::size_t length_b = 0;
    char* got_a = read_log_line(a.data(), limit, &ours, &length_a);
    char* got_b = reference_read(b.data(), limit, &ref, &length_b);
    std::int64_t pos_a = -1;
    std::int64_t pos_b = -2;
    ASSERT_TRUE(tell_input(&ours, &pos_a));
    ASSERT_TRUE(tell_input(&ref, &pos_b));
    ASSERT_EQ(got_a == nullptr, got_b == nullptr) << "call " << call;
    ASSERT_EQ(length_a, length_b) << "call " << call << " at " << pos_b;
    ASSERT_EQ(std::memcmp(a.data(), b.data(), length_b + 1), 0)
        << "call " << call << " at " << pos_b;
    ASSERT_EQ(ours.eof, ref.eof) << "call " << call << " at " << pos_b;
    ASSERT_EQ(pos_a, pos_b) << "call " << call;
    ASSERT_FALSE(ours.error);
    if (ref.eof) {
      if (seeks >= k_max_seeks || percent(*rng) < 50) break;
    } else {
      seen.push_back(pos_b);
      if (seeks >= k_max_seeks || percent(*rng) >= 3) continue;
    }
    // Back to one of the last line starts, within the buffer or before it.
    ++seeks;
    std::uniform_int_distribution<std::size_t> pick(
        0, std::min<std::size_t>(seen.size() - 1, 300));
    std::int64_t back = seen[seen.size() - 1 - pick(*rng)];
    ASSERT_TRUE(seek_input(&ours, back));
    ASSERT_TRUE(seek_input(&ref, back));
  }
  close_input(&ours);
  close_input(&ref);
}

TEST_F(line_reader_test, same_as_byte_at_a_time_reader_on_small_files) {
  std::mt19937 rng(20240601u);
  std::uniform_int_distribution<std::size_t> size(0, 3000);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    write_file("random.log", random_log(&rng, size(rng)));
    compare_readers("random.log", 255, &rng);
    if (HasFatalFailure()) return;
  }
}

TEST_F(line_reader_test, same_as_byte_at_a_time_reader_across_refills) {
  // Each pattern lands on the refill point at several offsets: CR LF split
  // over it, a CR as the buffer's last byte, Ctrl-Z and LF around it.
  const std::string patterns[] = {"\r\n",   "\rA",  "\r\r", "\r\x1A\n",
                                  "\x1A\n", "\n\r", "\r"};
  std::mt19937 rng(77u);
  std::uniform_int_distribution<std::size_t> extra(0, 3 * 254);
  int round = 0;
  for (const std::string& pattern : patterns) {
    for (std::ptrdiff_t offset = -3; offset <= 1; ++offset) {
      SCOPED_TRACE(::testing::Message()
                   << "pattern " << round << " offset " << offset);
      std::string text = random_log(&rng, 3 * k_input_buffer_size + extra(rng));
      plant_at_refills(&text, pattern, offset);
      write_file("big.log", text);
      compare_readers("big.log", 255, &rng);
      if (HasFatalFailure()) return;
    }
    ++round;
  }
  // Files that end right at or around a refill point.
  for (std::size_t size : {k_input_buffer_size - 1, k_input_buffer_size,
                           k_input_buffer_size + 1, 2 * k_input_buffer_size}) {
    SCOPED_TRACE(size);
    std::string text = random_log(&rng, size);
    text.back() = k_cr;
    write_file("edge.log", text);
    compare_readers("edge.log", 255, &rng);
    if (HasFatalFailure()) return;
  }
}

TEST_F(line_reader_test, same_as_byte_at_a_time_reader_with_other_limits) {
  std::mt19937 rng(5u);
  for (int limit : {2, 3, 80}) {
    SCOPED_TRACE(limit);
    write_file("random.log", random_log(&rng, k_input_buffer_size + 500));
    compare_readers("random.log", limit, &rng);
    if (HasFatalFailure()) return;
  }
}

// A CR LF split over the refill point is one line end; a CR that is the
// buffer's last byte gives the next byte back to the next line.
TEST_F(line_reader_test, line_ends_at_the_refill_point) {
  // 655 lines of 100 bytes, then 35 bytes, so that the CR is the last byte
  // of the first buffer.
  std::string filler;
  for (int i = 0; i < 655; ++i) filler += rep(99, 'x') + "\n";
  const std::string y = rep(35, 'y');
  ASSERT_EQ(filler.size() + y.size() + 1, k_input_buffer_size);
  const auto end = static_cast<std::int64_t>(k_input_buffer_size);
  struct boundary_case {
    const char* what;
    std::string tail;
    std::vector<read_result> calls;
  };
  const boundary_case cases[] = {
      {"CR LF",
       y + "\r\nZ\n",
       {line(y + "\n", end + 1), line("Z\n", end + 3), end_of_file(end + 3)}},
      {"CR Z",
       y + "\rZ\n",
       {line(y + "\n", end), line("Z\n", end + 2), end_of_file(end + 2)}},
      {"CR CR", y + "\r\r", {line(y + "\n", end), last("\n", end + 1)}},
      {"CR at the very end", y + "\r", {last(y + "\n", end)}},
  };
  for (const boundary_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("edge.log", filler + c.tail);
    std::vector<read_result> calls = read_all("edge.log");
    ASSERT_GT(calls.size(), 655u);
    EXPECT_EQ(calls[654], line(rep(99, 'x') + "\n", 65500));
    std::vector<read_result> tail(calls.begin() + 655, calls.end());
    EXPECT_EQ(tail, c.calls);
  }
}

}  // namespace
