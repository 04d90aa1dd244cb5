#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/line_runs.h"
#include "scan/same_lines_wide.h"
#include "support/temp_dir.h"
#include "support/wide_ways.h"

// read_classified_line sees most lines where they lie in the file's buffer;
// whatever it does must be what read_log_line followed by classify_line
// gives, for every line, line end and place in the buffer.

namespace {

using line_view_test = temp_dir_test;

constexpr template_set k_sets[] = {
    template_set::start, template_set::continuation, template_set::copy};

std::string data_text(std::mt19937* rng, std::size_t size, unsigned first) {
  std::string text(size, 'x');
  text[0] = static_cast<char>(first);
  for (std::size_t i = 1; i < size; ++i) {
    text[i] = static_cast<char>(0x21 + (*rng)() % 0x5E);
  }
  return text;
}

// One line's bytes without its line end, drawn from shapes that sit on
// every boundary the fast path decides on.
std::string random_line(std::mt19937* rng) {
  static const unsigned k_firsts[] = {'A',  '!',  '|', '}', '~', 0xA1, 0xA2,
                                      0xA3, 0x80, '<', '=', '-', ' ',  '\t'};
  static const char* const k_templates[] = {
      "<<< A.LZH ( x ) [ 12 bytes ]",
      "<<< A.LZH part 1/2 ( x ) [ 12 bytes ]",
      "<<< see below",
      "=== <part 2/3> [ 3000 lines] ===",
      "=== <part 0/3> [ 5 x] ===",
      "=== <file0 part 1/2> [ 5 x] ===",
      "--- A.LZH (16/300) ---",
      "--- A.LZH part 1/2 (32/300) ---",
      "-- More --",
      "== Files board ==",
      "<< not a header",
      "--",
      "-",
      "",
      "Command > F",
      "  (continued)",
      "Msg #12 From: USER7 To: ALL",
  };
  std::string line;
  switch ((*rng)() % 10) {
    case 9:
      // Cut by the line limit, the second piece a header or a data line.
      line = std::string(254, 'x') +
             ((*rng)() % 2 == 0 ? std::string("<<< A.LZH ( x ) [ 12 bytes ]")
                                : data_text(rng, 79, 'W'));
      break;
    case 0:
    case 1:
    case 2: {
      const std::size_t size = 78 + (*rng)() % 2;
      line = data_text(rng, size, k_firsts[(*rng)() % std::size(k_firsts)]);
      break;
    }
    case 3:
    case 8:
      line = k_templates[(*rng)() % std::size(k_templates)];
      break;
    case 4: {
      // Near the data sizes and the line limit.
      static const std::size_t k_sizes[] = {
          1,   15,  16,  17,  76,  77,  80,  81,  252, 253, 254, 255,
          256, 257, 300, 333, 507, 508, 509, 586, 587, 762, 1000};
      line = data_text(rng, k_sizes[(*rng)() % std::size(k_sizes)], 'Q');
      break;
    }
    default:
      line = data_text(rng, 78 + (*rng)() % 2, 'Z');
      break;
  }
  // Now and then a byte that the fast path must notice.
  if (!line.empty() && (*rng)() % 6 == 0) {
    static const char k_odd[] = {'\0', ' ', '\t', 0x1A, '\f', '\v'};
    const std::size_t at =
        (*rng)() % 3 == 0 ? 76 + (*rng)() % 5
                          : static_cast<std::size_t>((*rng)()) % line.size();
    if (at < line.size()) line[at] = k_odd[(*rng)() % std::size(k_odd)];
  }
  return line;
}

std::string random_log(std::mt19937* rng, std::size_t bytes) {
  static const char* const k_ends[] = {"\n", "\r\n", "\r", "\r\r\n", "\x1A\n"};
  std::string log;
  while (log.size() < bytes) {
    if ((*rng)() % 20 == 0) {
      // A menu: a run of short other lines, passed over in bulk.
      const int lines = 5 + static_cast<int>((*rng)() % 40);
      // Some begin like templates, some come near the data sizes, some
      // hold a Ctrl-Z: each must stop a pass over the run in bulk.
      static const char* const k_menu[] = {"-- More --",
                                           "--- A.LZH (5/100) ---",
                                           "<<< see below",
                                           "==",
                                           "<<",
                                           "=== <part 1/3> [ 5 x] ===",
                                           "-=-",
                                           "<=<",
                                           ""};
      for (int i = 0; i < lines; ++i) {
        const std::size_t pick = (*rng)() % 24;
        if (pick < std::size(k_menu)) {
          log += k_menu[pick];
        } else if (pick < 12) {
          log += std::string(60 + (*rng)() % 20, 'm');
        } else if (pick == 12) {
          log += "Menu\x1A line";
        } else {
          log += "Menu line " + std::to_string((*rng)() % 1000);
        }
        log += k_ends[(*rng)() % 3];
      }
    }
    log += random_line(rng);
    const std::size_t pick = (*rng)() % 10;
    log += k_ends[pick < 5 ? 0 : pick < 8 ? 1 : pick - 6];
  }
  if ((*rng)() % 2 == 0) log += random_line(rng);  // no line end at the end
  return log;
}

std::string joined(const line_view& view) {
  return std::string(view.text, view.size) + (view.newline ? "\n" : "");
}

std::int64_t position(input_file* file) {
  std::int64_t pos = -1;
  EXPECT_TRUE(tell_input(file, &pos));
  return pos;
}

// Reads count lines of file from its position, each of which must be an
// other line in every template set, and leaves the file after them.
void read_other_lines(input_file* file, std::size_t count,
                      const std::string& what) {
  char line[k_line_limit];
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    read_log_line(line, k_line_limit, file, &length);
    ASSERT_FALSE(file->eof) << "passed over the end, " << what;
    for (template_set set : k_sets) {
      ASSERT_EQ(classify_line(line, length, set, nullptr), line_kind::other)
          << "passed over an ish line, " << what << ": " << line;
    }
  }
}

// Where a pass over other lines stopped.
struct pass_stop {
  std::size_t count = 0;  // lines passed over
  std::int64_t at = 0;    // the position it left the file at
};

// Passes over the other lines from the start of path, which the first read
// buffers whole, in the plain way and in the wide way: both must pass over
// the same lines. *plain gets where the plain way stopped.
void pass_both_ways(const std::string& path, const std::string& what,
                    pass_stop* plain = nullptr) {
  pass_stop stop[2];
  for (const bool wide : {false, true}) {
    const wide_way way(wide);
    input_file file;
    ASSERT_TRUE(open_input(&file, path.c_str())) << what;
    ASSERT_TRUE(fill_input(&file)) << what;
    stop[wide].count = skip_other_lines(&file);
    stop[wide].at = position(&file);
    close_input(&file);
  }
  EXPECT_EQ(stop[1].count, stop[0].count) << what;
  EXPECT_EQ(stop[1].at, stop[0].at) << what;
  if (plain != nullptr) *plain = stop[0];
}

// Whether a run that counts data lines takes the line at the file's
// position: one seen in place, or one whose text without its Ctrl-Z bytes
// would be, its line end within 96 bytes. Told from the bytes, not by the
// run's way.
bool counted_by_run(const input_file* file) {
  std::size_t taken = 0;
  if (data_line_in_place(file, &taken) != 0) return true;
  if (file->len - file->cur <= line_rules::k_in_place_reach) {
    return false;
  }
  const char* p = file->buf + file->cur;
  std::string kept;
  std::size_t end = 0;
  for (; end < 96 && p[end] != '\n' && p[end] != '\r'; ++end) {
    if (p[end] != 0x1A) kept += p[end];
  }
  if (end == 96 || (kept.size() != 78 && kept.size() != 79)) return false;
  for (const char c : kept) {
    if (static_cast<unsigned char>(c) <= 0x20) return false;
  }
  if (line_rules::may_begin_template(kept.c_str())) return false;
  kept += '\n';
  return classify_line(kept.data(), kept.size(), template_set::continuation,
                       nullptr) == line_kind::data;
}

// Reads the file both ways, line by line, and now and then goes back to a
// line read earlier, as the scanner does when it gives a fragment up.
void compare_readings(const std::string& path, unsigned seed) {
  std::mt19937 rng(seed);
  input_file slow;
  input_file fast;
  ASSERT_TRUE(open_input(&slow, path.c_str()));
  ASSERT_TRUE(open_input(&fast, path.c_str()));
  std::vector<std::int64_t> starts;
  char slow_line[k_line_limit];
  char fast_line[k_line_limit];
  int seeks_left = 40;
  for (int step = 0;; ++step) {
    const std::int64_t at = position(&slow);
    ASSERT_EQ(position(&fast), at);
    starts.push_back(at);
    std::size_t length = 0;
    if (rng() % 3 == 0) {
      const std::size_t skipped = skip_other_lines(&fast);
      ASSERT_FALSE(fast.eof || fast.error);
      ASSERT_NO_FATAL_FAILURE(
          read_other_lines(&slow, skipped, "at " + std::to_string(at)));
      ASSERT_EQ(position(&fast), position(&slow)) << "at " << at;
    }
    const template_set set = k_sets[rng() % std::size(k_sets)];
    read_log_line(slow_line, k_line_limit, &slow, &length);
    line_fields want;
    const line_kind want_kind = classify_line(slow_line, length, set, &want);
    line_view view;
    line_fields got;
    const line_kind got_kind =
        read_classified_line(&fast, set, fast_line, &view, &got);
    ASSERT_EQ(fast.eof, slow.eof) << "at " << at;
    ASSERT_EQ(fast.error, slow.error) << "at " << at;
    ASSERT_EQ(position(&fast), position(&slow)) << "at " << at;
    if (slow.eof) break;
    const std::string text(slow_line, length);
    ASSERT_EQ(joined(view), text) << "at " << at;
    ASSERT_EQ(got_kind, want_kind) << "at " << at << ": " << text;
    if (text.size() >= 3 && text[0] == text[1] && text[1] == text[2] &&
        (text[0] == '<' || text[0] == '=' || text[0] == '-')) {
      EXPECT_EQ(view.text, fast_line) << "at " << at;
    }
    if (got_kind != line_kind::other) {
      EXPECT_EQ(view.has_nul, std::strlen(slow_line) != length) << "at " << at;
    }
    if (got_kind != line_kind::other && got_kind != line_kind::data) {
      EXPECT_EQ(got.name, want.name) << "at " << at;
      EXPECT_EQ(got.label, want.label) << "at " << at;
      EXPECT_EQ(got.number, want.number) << "at " << at;
      EXPECT_EQ(got.total, want.total) << "at " << at;
      EXPECT_EQ(got.part, want.part) << "at " << at;
      EXPECT_EQ(got.part_count, want.part_count) << "at " << at;
    }
    if (rng() % 97 == 0 && starts.size() > 1 && seeks_left > 0) {
      --seeks_left;
      // Back by up to a few thousand lines: inside and beyond the buffer.
      const std::size_t back = 1 + rng() % (rng() % 2 == 0 ? 40 : 4000);
      const std::int64_t to =
          starts[starts.size() > back ? starts.size() - back : 0];
      ASSERT_TRUE(seek_input(&slow, to));
      ASSERT_TRUE(seek_input(&fast, to));
    }
    ASSERT_LT(step, 1 << 22) << "no end";
  }
  close_input(&slow);
  close_input(&fast);
}

TEST_F(line_view_test, agrees_with_reading_and_classifying_each_line) {
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    ASSERT_EQ(line_pass::wide_pass_used(), wide);
    for (unsigned seed = 1; seed <= 6; ++seed) {
      std::mt19937 rng(seed);
      // Several buffers' worth, so that lines straddle every refill.
      const std::size_t bytes = seed % 2 == 0 ? 3000 : 3 * k_input_buffer_room;
      write_file("log", random_log(&rng, bytes));
      compare_readings("log", seed);
      if (HasFailure()) return;
    }
  }
}

// One line of a menu for the pass in bulk, without its line end: lengths
// around a block, the data sizes and the line limit, template-like starts,
// and the bytes the pass must notice anywhere in it.
std::string menu_line(std::mt19937* rng) {
  static const std::size_t k_sizes[] = {
      0,  1,  2,  3,  15,  31,  32,  33,  62,  63,  64,  65,  66,  76,  77,
      78, 79, 80, 81, 127, 128, 129, 252, 253, 254, 255, 256, 300, 508, 509};
  static const char* const k_starts[] = {"<<<",
                                         "===",
                                         "---",
                                         ",,,",
                                         "<<",
                                         "==",
                                         "--",
                                         "-=-",
                                         "<=<",
                                         ",-,",
                                         "<<< A.LZH ( x ) [ 12 bytes ]",
                                         "=== <part 2/3> [ 3000 lines] ===",
                                         "--- A.LZH (16/300) ---",
                                         "-- More --",
                                         "== Files board =="};
  // Without a blank a banner still matches: 78 and 79 bytes of them look
  // like data lines.
  static const char* const k_printable_starts[] = {"===<part2/3>[3000lines]===",
                                                   "===<x>[5",
                                                   "<<<A.LZH",
                                                   "---A.LZH(16/300)",
                                                   "=-=",
                                                   "<<=",
                                                   "--<"};
  const auto shape = (*rng)() % 10;
  std::string line;
  if (shape == 9) {
    // A data line that a NUL ends, with Ctrl-Z that the reader drops.
    line = data_text(rng, 78, 'N') + '\0' + "tail";
    for (auto n = 1 + (*rng)() % 2; n > 0; --n) {
      line.insert(line.begin() + static_cast<std::ptrdiff_t>((*rng)() % 79),
                  0x1A);
    }
    return line;
  }
  if (shape < 2) {
    line = k_starts[(*rng)() % std::size(k_starts)];
  } else if (shape == 8) {
    line = k_printable_starts[(*rng)() % std::size(k_printable_starts)];
    const std::size_t size = 78 + (*rng)() % 2;
    while (line.size() < size) {
      line += static_cast<char>(0x21 + (*rng)() % 0x5E);
    }
  } else if (shape == 2) {
    line = data_text(rng, 78 + (*rng)() % 2,
                     static_cast<unsigned>('A' + (*rng)() % 26));
  } else {
    line = "Menu";
    const std::size_t size = k_sizes[(*rng)() % std::size(k_sizes)];
    while (line.size() < size) {
      line += static_cast<char>(0x20 + (*rng)() % 0x5F);
    }
    line.resize(size);
  }
  // Bytes that stop or do not stop the pass, at either end or inside.
  static const char k_odd[] = {'\0', '\t', 0x1A, 0x1A, '\f', 0x7F, '\xA1'};
  for (auto n = (*rng)() % 4 == 0 ? 1 + (*rng)() % 3 : 0; n > 0; --n) {
    const char odd = k_odd[(*rng)() % std::size(k_odd)];
    const std::size_t at = line.empty() ? 0 : (*rng)() % (line.size() + 1);
    line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), odd);
  }
  return line;
}

// Mostly menus, all line ends mixed, with a lead that moves every line
// across the block boundaries.
std::string menu_log(std::mt19937* rng, std::size_t bytes) {
  static const char* const k_ends[] = {"\n",   "\r\n",   "\r",      "\r\r\n",
                                       "\n\r", "\x1A\n", "\r\x1A\n"};
  std::string log(static_cast<std::size_t>((*rng)() % 64), 'p');
  log += "\r\n";
  while (log.size() < bytes) {
    log += menu_line(rng);
    const auto pick = (*rng)() % 16;
    log += k_ends[pick < 4 ? 0 : pick < 8 ? 1 : pick < 12 ? 2 : pick - 9];
  }
  return log;
}

// Random lines, mostly menus and random lines again, drawn as the tests
// have always drawn them.
std::string mixed_log(std::mt19937* rng, std::size_t bytes) {
  return random_log(rng, bytes) + menu_log(rng, bytes) + random_log(rng, bytes);
}

// read_ish_line against reading each line and passing over the other ones.
void compare_ish_readings(const std::string& path, unsigned seed) {
  std::mt19937 rng(seed);
  input_file slow;
  input_file fast;
  ASSERT_TRUE(open_input(&slow, path.c_str()));
  ASSERT_TRUE(open_input(&fast, path.c_str()));
  char slow_line[k_line_limit];
  char fast_line[k_line_limit];
  std::vector<std::int64_t> starts;
  int seeks_left = 40;
  for (int step = 0;; ++step) {
    const std::int64_t at = position(&slow);
    ASSERT_EQ(position(&fast), at);
    starts.push_back(at);
    const template_set set = k_sets[rng() % std::size(k_sets)];
    std::size_t length = 0;
    line_kind want_kind = line_kind::other;
    while (want_kind == line_kind::other) {
      read_log_line(slow_line, k_line_limit, &slow, &length);
      if (slow.eof) break;
      want_kind = classify_line(slow_line, length, set, nullptr);
    }
    line_view view;
    line_fields got;
    const line_kind got_kind =
        read_ish_line(&fast, set, fast_line, &view, &got);
    ASSERT_EQ(fast.eof, slow.eof) << "at " << at;
    ASSERT_EQ(position(&fast), position(&slow)) << "at " << at;
    if (slow.eof) break;
    const std::string text(slow_line, length);
    ASSERT_EQ(got_kind, want_kind) << "at " << at << ": " << text;
    ASSERT_EQ(joined(view), text) << "at " << at;
    EXPECT_EQ(view.has_nul, std::strlen(slow_line) != length) << "at " << at;
    if (rng() % 50 == 0 && seeks_left > 0) {
      --seeks_left;
      const std::int64_t to = starts[rng() % starts.size()];
      ASSERT_TRUE(seek_input(&slow, to));
      ASSERT_TRUE(seek_input(&fast, to));
    }
    ASSERT_LT(step, 1 << 22) << "no end";
  }
  close_input(&slow);
  close_input(&fast);
}

TEST_F(line_view_test, ish_lines_are_the_lines_read_one_by_one) {
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (unsigned seed = 11; seed <= 14; ++seed) {
      std::mt19937 rng(seed);
      const std::size_t bytes = seed % 2 == 0 ? 5000 : 200000;
      write_file("log", mixed_log(&rng, bytes));
      compare_ish_readings("log", seed);
      if (HasFailure()) return;
    }
  }
}

// Reads slow's next line, which must be a data line of set, and appends its
// stored form to *text when text is not null.
void read_data_line(input_file* slow, template_set set, std::int64_t at,
                    std::string* text) {
  char line[k_line_limit];
  std::size_t length = 0;
  read_log_line(line, k_line_limit, slow, &length);
  ASSERT_FALSE(slow->eof) << "at " << at;
  ASSERT_EQ(classify_line(line, length, set, nullptr), line_kind::data)
      << "at " << at << ": " << line;
  if (text != nullptr) text->append(line, length);
}

// Reads the next line of both files; false when either has come to its
// end (a failure unless both have).
bool on_past_the_next_line(input_file* slow, input_file* wide) {
  char line[k_line_limit];
  std::size_t length = 0;
  read_log_line(line, k_line_limit, slow, &length);
  read_log_line(line, k_line_limit, wide, &length);
  EXPECT_EQ(wide->eof, slow->eof);
  return !slow->eof && !wide->eof;
}

TEST_F(line_view_test, runs_of_data_lines_taken_wide_are_read_one_by_one) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  for (unsigned seed = 21; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t bytes = seed % 2 == 0 ? 3000 : 150000;
    write_file("log", mixed_log(&rng, bytes));
    input_file wide;
    input_file slow;
    ASSERT_TRUE(open_input(&wide, "log"));
    ASSERT_TRUE(open_input(&slow, "log"));
    for (int step = 0;; ++step) {
      const std::int64_t at = position(&slow);
      ASSERT_EQ(position(&wide), at);
      std::int64_t end = -1;
      bool failed = false;
      const std::size_t lines =
          line_pass::take_data_lines_wide(&wide, &end, &failed);
      ASSERT_FALSE(failed);
      // Each one is a data line as read on its own, and the line after the
      // run is not one a run counts.
      for (std::size_t i = 0; i < lines; ++i) {
        ASSERT_TRUE(counted_by_run(&slow)) << "at " << at;
        ASSERT_NO_FATAL_FAILURE(
            read_data_line(&slow, template_set::continuation, at, nullptr));
      }
      ASSERT_EQ(position(&wide), position(&slow)) << "at " << at;
      if (lines != 0) {
        ASSERT_EQ(end, position(&slow)) << "at " << at;
      }
      ASSERT_FALSE(counted_by_run(&slow)) << "at " << at;
      // On past the line that ended the run, in both.
      if (!on_past_the_next_line(&slow, &wide)) break;
      ASSERT_LT(step, 1 << 22) << "no end";
    }
    close_input(&wide);
    close_input(&slow);
  }
}

// Taking a run by count and copying it: the same lines, stopping at the
// count, or for a copy at the room or the bound, and the copy is each
// line's text and a newline.
TEST_F(line_view_test, runs_taken_by_count_or_copied_are_the_lines_read) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  for (unsigned seed = 31; seed <= 34; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t bytes = seed % 2 == 0 ? 3000 : 150000;
    write_file("log", mixed_log(&rng, bytes));
    input_file wide;
    input_file slow;
    ASSERT_TRUE(open_input(&wide, "log"));
    ASSERT_TRUE(open_input(&slow, "log"));
    std::vector<char> copied(4096);
    for (int step = 0;; ++step) {
      const std::int64_t at = position(&slow);
      ASSERT_EQ(position(&wide), at);
      const std::size_t most = rng() % 6;
      const bool copy = step % 2 == 1;
      // Room for 0 to 3 lines, and a little over.
      const std::size_t room =
          rng() % 4 * line_pass::k_copied_line_room + rng() % 8;
      // No line may begin at bound or after: at the position, within a
      // few lines, or anywhere.
      const std::size_t bound =
          rng() % 3 == 0 ? wide.len : wide.cur + rng() % 300;
      const std::int64_t bound_pos =
          wide.buf_pos + static_cast<std::int64_t>(bound);
      std::size_t written = 0;
      const std::size_t lines =
          copy ? line_pass::copy_data_lines_wide(&wide, most, bound,
                                                 copied.data(), room, &written)
               : line_pass::skip_data_lines_wide(&wide, most);
      ASSERT_LE(lines, most);
      if (copy) {
        ASSERT_LE(lines, room / line_pass::k_copied_line_room);
      }
      std::string expected;
      for (std::size_t i = 0; i < lines; ++i) {
        if (copy) {
          ASSERT_LT(position(&slow), bound_pos) << "at " << at;
        }
        // A copy takes lines seen in place only.
        std::size_t taken = 0;
        if (copy) {
          ASSERT_NE(data_line_in_place(&slow, &taken), 0u) << "at " << at;
        } else {
          ASSERT_TRUE(counted_by_run(&slow)) << "at " << at;
        }
        ASSERT_NO_FATAL_FAILURE(
            read_data_line(&slow, template_set::copy, at, &expected));
      }
      ASSERT_EQ(position(&wide), position(&slow)) << "at " << at;
      if (copy) {
        ASSERT_EQ(std::string(copied.data(), written), expected) << "at " << at;
      }
      // A run cut short by neither the count, the room nor the bound ends
      // at a line it does not take.
      std::size_t taken = 0;
      if (lines < most && !copy) {
        ASSERT_FALSE(counted_by_run(&slow)) << "at " << at;
      }
      if (lines < most && copy &&
          room - written >= line_pass::k_copied_line_room &&
          position(&slow) < bound_pos) {
        ASSERT_EQ(data_line_in_place(&slow, &taken), 0u) << "at " << at;
      }
      // On past the next line, in both.
      if (!on_past_the_next_line(&slow, &wide)) break;
      ASSERT_LT(step, 1 << 22) << "no end";
    }
    close_input(&wide);
    close_input(&slow);
  }
}

// Long runs of lines of one size and line end up to the end of a file held
// whole: every way of taking a run stops where lines are no longer seen in
// place, however many bytes each line spans. Pairs are taken against the
// same lines with another line end, or against a file cut short, or lines
// that go on.
TEST_F(line_view_test, long_runs_stop_where_lines_are_no_longer_in_place) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  struct run_case {
    std::size_t size;
    const char* eol;
    const char* other_eol;  // of the earlier file for pairs
    std::size_t lines;
    std::size_t lead;       // bytes of an other line before the run
    std::size_t other_cut;  // bytes the earlier file lacks at its end
  };
  const run_case cases[] = {
      {79, "\r\n", "\r\n", 400, 0, 0},
      {79, "\r\n", "\n", 400, 5, 0},
      {79, "\r\n", "\r\n", 400, 40, 300},
      {78, "\r\n", "\r", 333, 17, 0},
      {79, "\n", "\r\n", 400, 3, 0},
      {78, "\n", "\n", 250, 0, 120},
      {79, "\r", "\r\n", 300, 60, 500},
      // Earlier's lines one byte longer, the same bytes first: no pair, or
      // pairs of other data lines.
      {79, "\r\n", "Q\n", 300, 0, 0},
      {78, "\n", "Q\r\n", 300, 9, 0},
  };
  std::mt19937 rng(77);
  for (const run_case& c : cases) {
    std::string later_text = std::string(c.lead, 'p') + (c.lead ? "\n" : "");
    std::string earlier_text;
    for (std::size_t i = 0; i < c.lines; ++i) {
      const std::string text = data_text(&rng, c.size, 'A');
      later_text += text + c.eol;
      earlier_text += text + c.other_eol;
    }
    earlier_text.resize(earlier_text.size() - c.other_cut);
    write_file("later", later_text);
    write_file("earlier", earlier_text);
    const std::string what = std::to_string(c.size) + " bytes, lead " +
                             std::to_string(c.lead) + ", cut " +
                             std::to_string(c.other_cut);
    // Line by line, as the reader takes them: the lines seen in place and
    // the pairs.
    input_file slow;
    input_file slow_other;
    ASSERT_TRUE(open_input(&slow, "later") && fill_input(&slow));
    ASSERT_TRUE(open_input(&slow_other, "earlier") && fill_input(&slow_other));
    ASSERT_EQ(slow.len, later_text.size());
    std::size_t in_place = 0;
    std::size_t pairs = 0;
    bool pairing = true;
    bool differ_expected = false;
    std::size_t taken = 0;
    if (c.lead != 0) slow.cur = c.lead + 1;
    const std::size_t run_start = slow.cur;
    for (std::size_t size; (size = data_line_in_place(&slow, &taken)) != 0;) {
      const char* line = slow.buf + slow.cur;
      const char* other = slow_other.buf + slow_other.cur;
      const std::size_t left = slow_other.len - slow_other.cur;
      std::size_t other_taken = 0;
      if (pairing && left > size + 1 && line_rules::is_line_end(other[size]) &&
          std::memcmp(line, other, size) == 0) {
        slow_other.cur += size + 1 + line_rules::crlf_at(other + size);
        ++pairs;
      } else if (pairing &&
                 data_line_in_place(&slow_other, &other_taken) != 0) {
        slow_other.cur += other_taken;
        ++pairs;
        differ_expected = true;
      } else {
        pairing = false;
      }
      slow.cur += taken;
      ++in_place;
    }
    ASSERT_LT(in_place, c.lines) << what;
    const std::size_t run_end = slow.cur;
    input_file wide;
    input_file other;
    ASSERT_TRUE(open_input(&wide, "later") && fill_input(&wide));
    ASSERT_TRUE(open_input(&other, "earlier") && fill_input(&other));
    std::int64_t end = -1;
    bool failed = false;
    wide.cur = run_start;
    EXPECT_EQ(line_pass::take_data_lines_wide(&wide, &end, &failed), in_place)
        << what;
    EXPECT_EQ(wide.cur, run_end) << what;
    wide.cur = run_start;
    EXPECT_EQ(line_pass::skip_data_lines_wide(&wide, c.lines), in_place)
        << what;
    EXPECT_EQ(wide.cur, run_end) << what;
    std::vector<char> copied(c.lines * 96 + 96);
    std::size_t written = 0;
    wide.cur = run_start;
    EXPECT_EQ(
        line_pass::copy_data_lines_wide(&wide, c.lines, wide.len, copied.data(),
                                        copied.size(), &written),
        in_place)
        << what;
    EXPECT_EQ(wide.cur, run_end) << what;
    EXPECT_EQ(written, in_place * (c.size + 1)) << what;
    wide.cur = run_start;
    bool differ = false;
    EXPECT_EQ(
        line_pass::take_data_line_pairs_wide(&wide, &other, c.lines, &differ),
        pairs)
        << what;
    EXPECT_EQ(other.cur, slow_other.cur) << what;
    EXPECT_EQ(differ, differ_expected) << what;
    close_input(&slow);
    close_input(&slow_other);
    close_input(&wide);
    close_input(&other);
  }
}

TEST_F(line_view_test, both_ways_of_the_pass_stop_at_the_same_line) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  std::size_t total_passed = 0;
  std::size_t total_starts = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    // Less than the first read, so that the whole file stays buffered.
    const std::string log = menu_log(&rng, 4000 + rng() % 20000);
    write_file("menu.log", log);
    // The line starts, as the reader finds them.
    std::vector<std::int64_t> starts;
    input_file lines;
    ASSERT_TRUE(open_input(&lines, "menu.log"));
    char line[k_line_limit];
    std::size_t length = 0;
    for (;;) {
      starts.push_back(position(&lines));
      read_log_line(line, k_line_limit, &lines, &length);
      if (lines.eof) break;
    }
    input_file file[2];
    for (input_file& f : file) {
      ASSERT_TRUE(open_input(&f, "menu.log"));
      ASSERT_TRUE(fill_input(&f));
      ASSERT_EQ(f.len, log.size());
    }
    std::size_t passed = 0;
    for (const std::int64_t at : starts) {
      std::size_t count[2] = {0, 0};
      for (const bool wide : {false, true}) {
        const wide_way way(wide);
        ASSERT_TRUE(seek_input(&file[wide], at));
        count[wide] = skip_other_lines(&file[wide]);
      }
      ASSERT_EQ(count[1], count[0]) << "seed " << seed << " at " << at;
      ASSERT_EQ(position(&file[1]), position(&file[0]))
          << "seed " << seed << " at " << at;
      // Each line passed over is read whole.
      ASSERT_TRUE(seek_input(&lines, at));
      ASSERT_NO_FATAL_FAILURE(read_other_lines(
          &lines, count[0],
          "seed " + std::to_string(seed) + " at " + std::to_string(at)));
      ASSERT_EQ(position(&lines), position(&file[0]))
          << "seed " << seed << " at " << at;
      passed += count[0];
    }
    total_passed += passed;
    total_starts += starts.size();
    for (input_file& f : file) close_input(&f);
    close_input(&lines);
  }
  // The pass must have had work to do: runs of lines from most starts.
  EXPECT_GT(total_passed, total_starts);
}

// Where a line end closes a block of the wide pass, or a CR LF spans two,
// the next line starts at the next block's first or second byte: it must be
// looked at as the line by line pass does, like a template or not.
TEST_F(line_view_test, lines_that_start_at_a_block_edge_are_looked_at) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  const char* const nexts[] = {"<<< A.LZH ( x ) [ 12 bytes ]",
                               "--- A.LZH (16/300) ---",
                               "=== <part 2/3>",
                               "== Files board ==",
                               "-",
                               "Menu",
                               ""};
  const char* const ends[] = {"\n", "\r", "\r\n"};
  for (std::size_t size = 60; size <= 66; ++size) {
    for (const char* end : ends) {
      for (const char* next : nexts) {
        // The second line lies wholly in the first block, and a third
        // carries the same look into the next block.
        for (const std::size_t first : {std::size_t{0}, std::size_t{64}}) {
          std::string log =
              first == 0 ? "" : std::string(first - 2, 'f') + "\r\n";
          log += std::string(size, 'm') + end + next + "\r\n";
          for (int i = 0; i < 8; ++i) {
            log += "Menu line " + std::to_string(i) + "\n";
          }
          log += "<<< A.LZH ( x ) [ 12 bytes ]\n" + std::string(300, 'x');
          write_file("edge.log", log);
          ASSERT_NO_FATAL_FAILURE(
              pass_both_ways("edge.log", std::to_string(size) + " " + next));
        }
      }
    }
  }
}

// A CR that closes the wide pass's last block, its LF (or not) the next
// block's first byte: where the pass ends, it must stand past the LF as the
// line by line pass does.
TEST_F(line_view_test, a_cr_lf_across_the_last_block_edge_is_one_line_end) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  // Short lines up to size, the last cut to fit and ended by end.
  const auto lines_to = [](std::string* log, std::size_t size,
                           const std::string& end) {
    while (log->size() + 25 + end.size() <= size) {
      *log += std::string(24, 'm') + "\n";
    }
    *log += std::string(size - log->size() - end.size(), 'n') + end;
  };
  for (const char* after : {"\n", "x"}) {
    for (std::size_t size = 200; size <= 420; ++size) {
      // The blocks begin at 0; the last lies k_reach bytes or more from the
      // end.
      const std::size_t last =
          (size - line_pass::k_reach) / line_pass::k_block * line_pass::k_block;
      std::string log;
      lines_to(&log, last + line_pass::k_block, "\r");
      log += after;
      lines_to(&log, size, "\n");
      ASSERT_EQ(log.size(), size);
      write_file("edge.log", log);
      ASSERT_NO_FATAL_FAILURE(
          pass_both_ways("edge.log", std::to_string(size) + " " + after));
    }
  }
}

TEST_F(line_view_test, line_ends_at_the_edge_of_what_is_buffered) {
  // A CR as the last byte of the file, and lines that end just where the
  // look-ahead stops being possible.
  for (const char* tail : {"\r", "\r\n", "\n", "", "\x1A", "\r\x1A\n"}) {
    for (std::size_t lead = 0; lead < 300; lead += 7) {
      std::mt19937 rng(static_cast<unsigned>(lead));
      std::string log;
      for (int i = 0; i < 40; ++i) log += data_text(&rng, 79, 'K') + "\r\n";
      log += std::string(lead, 'y') + tail;
      log += data_text(&rng, 78, 'M') + tail;
      write_file("edge", log);
      compare_readings("edge", static_cast<unsigned>(lead));
      if (HasFailure()) return;
    }
  }
}

// A line that begins like a template has its end found as it is copied in
// 16-byte pieces: every size around a piece and up to the line limit, a
// NUL or Ctrl-Z in an early piece, in the piece of the line end or right
// after it, each line end, and lines near the end of what is buffered.
TEST_F(line_view_test, template_lines_end_where_the_reader_ends_them) {
  const std::string head = "--- A.LZH (16/300) ---";
  const std::size_t sizes[] = {0,   1,   2,   3,   14,  15,  16,  17,  22,
                               31,  32,  33,  47,  48,  49,  63,  64,  65,
                               78,  79,  80,  127, 128, 223, 224, 225, 238,
                               239, 240, 241, 242, 253, 254, 255, 256, 300};
  struct odd_byte {
    char byte;
    std::size_t at;  // from the line's start; past its end: after the end
  };
  const odd_byte odds[] = {{'x', 0},     {'\0', 23},   {'\0', 30},
                           {'\0', 1000}, {'\x1A', 24}, {'\x1A', 1000},
                           {'\x1A', 250}};
  const char* const ends[] = {"\n", "\r", "\r\n"};
  std::mt19937 rng(11);
  const std::string data = data_text(&rng, 79, 'K');
  std::vector<std::string> lines;
  for (const std::size_t size : sizes) {
    for (const odd_byte& odd : odds) {
      for (const char* end : ends) {
        std::string line = (head + std::string(300, 'y')).substr(0, size);
        if (odd.at < size) line[odd.at] = odd.byte;
        line += end;
        // One past the end stands at the next line's start.
        if (odd.at == 1000) line += odd.byte;
        lines.push_back(line);
      }
    }
  }
  std::string log;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    log += lines[i] + data + "\r\n";
    // A CR as the last byte of a piece, its LF in the next.
    if (i % 3 == 0) log += std::string(15 + i % 2 * 16, '-') + "\r\n";
  }
  write_file("templates", log);
  compare_readings("templates", 1);
  // Near the end of what is buffered, where the line is no longer seen in
  // place.
  for (std::size_t tail = 0; tail < 300; tail += 13) {
    for (std::size_t i = 0; i < lines.size(); i += 17) {
      write_file("edge", data + "\n" + lines[i] + std::string(tail, 'z'));
      compare_readings("edge", static_cast<unsigned>(i));
      if (HasFailure()) return;
    }
  }
}

// Thirteen other lines, the first 100 + lead bytes long: with lead from 0
// to 63 the line after them starts at every place in a block of the pass,
// and the first line is too long for the pass to leave it to the reader as
// a possible data line.
std::string menu_before(std::size_t lead) {
  std::string menu(100 + lead, 'l');
  menu += "\n";
  for (int i = 0; i < 12; ++i)
    menu += "Menu line " + std::to_string(i) + "\r\n";
  return menu;
}

// Twelve other lines, to follow the line under test.
std::string lines_after() {
  std::string tail;
  for (int i = 0; i < 12; ++i) tail += "After " + std::to_string(i) + "\n";
  return tail;
}

TEST_F(line_view_test, ctrl_z_inside_a_line_hides_nothing_from_the_pass) {
  // The reader drops Ctrl-Z, so these begin a template or are data lines
  // once it is gone; the pass over other lines must stop at each of them.
  std::mt19937 rng(3);
  const std::string data = data_text(&rng, 79, 'D');
  const std::string hidden[] = {
      "<\x1A<< A.LZH ( x ) [ 12 bytes ]",
      "\x1A--- A.LZH (16/300) ---",
      "=\x1A== <part 2/3> [ 3000 lines] ===",
      data.substr(0, 40) + "\x1A" + data.substr(40),
      "\x1A\x1A" + data.substr(0, 78),
      // Short enough to end in the block it begins in.
      "<<\x1A<",
      "-\x1A-\x1A-",
      "\x1A==\x1A=",
  };
  for (std::size_t lead = 0; lead < 64; ++lead) {
    for (const std::string& line : hidden) {
      const std::string menu = menu_before(lead);
      write_file("z.log",
                 menu + line + "\r\n" + lines_after() + std::string(300, 'x'));
      input_file file;
      ASSERT_TRUE(open_input(&file, "z.log"));
      ASSERT_TRUE(fill_input(&file));
      EXPECT_EQ(skip_other_lines(&file), 13u) << lead << ": " << line;
      EXPECT_EQ(position(&file), static_cast<std::int64_t>(menu.size()))
          << lead << ": " << line;
      close_input(&file);
    }
  }
}

TEST_F(line_view_test, ctrl_z_lines_kept_short_are_passed_over) {
  // Lines the reader keeps shorter than a data line once their Ctrl-Z
  // bytes are gone are other lines, however long they are with them; the
  // pass goes on past them, and stops at those it cannot tell.
  struct kept_case {
    std::string line;
    bool passed;
  };
  const std::string z2(2, '\x1A');
  const std::string z3(3, '\x1A');
  const kept_case cases[] = {
      {"Menu\x1A line", true},
      {std::string(38, 'm') + z2 + std::string(39, 'm'), true},
      {std::string(70, 'm') + z3 + std::string(7, 'm'), true},
      {z3 + std::string(76, 'm'), true},
      {std::string(10, 'm') + "\x1A" + std::string(66, 'm') + "\x1A", true},
      {std::string(39, 'm') + z2 + std::string(39, 'm'), false},
      {std::string(60, 'm') + "\x1A" + std::string(18, 'm'), false},
      {"<\x1A<<" + std::string(20, 'm'), false},
      {"\x1A\x1A<<\x1A<", false},
  };
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (std::size_t lead = 0; lead < 64; ++lead) {
      for (const kept_case& c : cases) {
        const std::string menu = menu_before(lead);
        const std::string tail = lines_after();
        const std::string stop = "<<< A.LZH ( x ) [ 12 bytes ]\n";
        write_file("z.log", menu + c.line + "\r\n" + tail + stop +
                                std::string(300, 'x'));
        input_file file;
        ASSERT_TRUE(open_input(&file, "z.log"));
        ASSERT_TRUE(fill_input(&file));
        const std::size_t stop_at =
            c.passed ? menu.size() + c.line.size() + 2 + tail.size()
                     : menu.size();
        EXPECT_EQ(skip_other_lines(&file), c.passed ? 26u : 13u)
            << wide << " " << lead << ": " << c.line;
        EXPECT_EQ(position(&file), static_cast<std::int64_t>(stop_at))
            << wide << " " << lead << ": " << c.line;
        close_input(&file);
      }
    }
  }
}

// Blocks of the wide pass with Ctrl-Z in them are passed whole where the
// lines that hold them are short and their kept bytes do not begin like a
// template: a line with Ctrl-Z at every place of a block, among its first
// bytes, going on into the next block or further, near the data sizes and
// near the end of what is buffered; both ways must pass the same lines.
TEST_F(line_view_test, ctrl_z_lines_across_blocks_pass_both_ways_alike) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  std::mt19937 rng(9);
  const std::string d79 = data_text(&rng, 79, 'D');
  const std::string z(1, '\x1A');
  const std::string lines[] = {
      z,
      z + z,
      "a" + z,
      z + "<<<",
      "<" + z + "<<",
      "<<" + z + "<",
      "<<<" + z,
      "-" + z + "-" + z + "-",
      "==" + z + "=",
      "=" + z + "=x",
      z + "--- A.LZH (16/300) ---",
      "Menu" + z + " line",
      std::string(38, 'm') + z + std::string(39, 'm'),
      std::string(39, 'm') + z + z + std::string(39, 'm'),
      std::string(70, 'm') + z,
      std::string(60, 'm') + z + std::string(18, 'm'),
      z + std::string(76, 'm'),
      z + std::string(77, 'm'),
      d79.substr(0, 30) + z + d79.substr(30),
  };
  const char* const ends[] = {"\n", "\r\n", "\r", "\r\x1A\n"};
  std::size_t passed_over = 0;
  for (std::size_t lead = 0; lead < 64; ++lead) {
    for (const std::string& line : lines) {
      const char* end = ends[(lead + line.size()) % std::size(ends)];
      for (const std::size_t tail : {300u, 150u, 130u, 100u, 60u}) {
        std::string log = std::string(lead, 'l') + "\n";
        for (int i = 0; i < 3; ++i) {
          log += "Menu line " + std::to_string(i) + "\n";
        }
        log += line + end + "After\r\n" + line + "\n" + "Then\n";
        log += "<<< A.LZH ( x ) [ 12 bytes ]\n" + std::string(tail, 'x');
        write_file("z.log", log);
        const std::string what =
            std::to_string(lead) + " " + std::to_string(tail) + ": " + line;
        pass_stop stop;
        ASSERT_NO_FATAL_FAILURE(pass_both_ways("z.log", what, &stop));
        if (HasFailure()) return;
        input_file lines_read;
        ASSERT_TRUE(open_input(&lines_read, "z.log"));
        ASSERT_NO_FATAL_FAILURE(
            read_other_lines(&lines_read, stop.count, what));
        ASSERT_EQ(position(&lines_read), stop.at) << what;
        close_input(&lines_read);
        passed_over += stop.count;
      }
    }
  }
  // Most of the lines were passed over, not left to the reader.
  EXPECT_GT(passed_over, std::size(lines) * 64 * 5 * 5);
}

// The same near the end of what is buffered: the look line by line stops
// at a line with Ctrl-Z in it whose next line could reach beyond the
// buffer, and the pass in blocks must stop there too.
TEST_F(line_view_test, ctrl_z_lines_near_the_end_pass_both_ways_alike) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  for (const std::size_t size : {50u, 61u, 62u, 63u, 64u, 65u, 70u, 77u}) {
    for (const std::size_t at : {0u, 1u, 30u}) {
      std::string line(size, 'a');
      line[at] = '\x1A';
      const std::string head = "x\n" + line + "\n";
      for (std::size_t len = head.size(); len <= 150; ++len) {
        write_file("z.log", head + std::string(len - head.size(), 'b'));
        ASSERT_NO_FATAL_FAILURE(pass_both_ways(
            "z.log", std::to_string(size) + " " + std::to_string(at) + " " +
                         std::to_string(len)));
      }
    }
  }
}

// Data lines with Ctrl-Z in them, which the reader drops, amid a run: a
// run counts one exactly when its text without them is a data line of
// bytes above 0x20 whose line end lies within 96 bytes, and stops at it
// otherwise. Near the end of what is buffered too, where lines are no
// longer seen in place.
TEST_F(line_view_test, runs_count_data_lines_with_ctrl_z_as_the_reader_does) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  std::mt19937 rng(5);
  const std::string d79 = data_text(&rng, 79, 'D');
  const std::string d78 = data_text(&rng, 78, 'E');
  const std::string d80 = data_text(&rng, 80, 'F');
  const std::string d77 = data_text(&rng, 77, 'G');
  auto with = [](std::string text, std::size_t at, const char* bytes) {
    return text.insert(at, bytes);
  };
  struct ctrl_z_case {
    std::string text;  // with its line end
    bool counted;      // the run goes on past it
  };
  const std::string sixteen(16, '\x1A');
  const ctrl_z_case cases[] = {
      {with(d79, 40, "\x1A") + "\r\n", true},
      {with(d78, 77, "\x1A") + "\n", true},
      {"\x1A" + d79 + "\n", true},
      {with(d79, 1, "\x1A") + "\n", true},
      {with(d79, 2, "\x1A\x1A") + "\n", true},
      {d79 + "\x1A\r\n", true},
      {d78 + "\x1A\r", true},
      // A kept length off by one either way.
      {with(d80, 50, "\x1A") + "\n", false},
      {with(d77, 50, "\x1A") + "\n", false},
      // Like a template once the Ctrl-Z is gone, or only nearly.
      {"<\x1A<<" + d79.substr(3) + "\n", false},
      {"\x1A==\x1A=" + d78.substr(3) + "\n", false},
      {"<\x1A<x" + d79.substr(3) + "\n", true},
      {"--\x1A" + d79.substr(2) + "\n", true},
      {"---\x1A" + d79.substr(3) + "\n", false},
      {"<<<" + with(d78, 40, "\x1A").substr(3) + "\n", false},
      {"-\x1A-" + d78.substr(2) + "\n", true},
      {"--- A.LZH (16/300) ---\n", false},
      // Bytes below 0x21 beside a Ctrl-Z.
      {with(d79, 30, "\x1A").replace(31, 1, std::string(1, '\0')) + "\n",
       false},
      {with(d79, 30, "\x1A").replace(29, 1, " ") + "\n", false},
      {with(d79, 60, "\x1A").replace(61, 1, "\t") + "\n", false},
      {with(d79, 70, "\x1A").replace(71, 1, " ") + "\n", false},
      // First bytes for short lines only.
      {with("\xA1" + d79.substr(1), 9, "\x1A") + "\n", false},
      {with("\xA3" + d78.substr(1), 9, "\x1A") + "\n", true},
      // The line end at the last byte the run looks at, and past it.
      {with(d79, 20, sixteen.c_str()) + "\n", true},
      {with(d78, 20, (sixteen + "\x1A").c_str()) + "\n", true},
      {with(d79, 20, (sixteen + "\x1A").c_str()) + "\n", false},
      // A CR LF split: the CR ends the line, the rest is a line of its own.
      {with(d79, 10, "\x1A") + "\r\x1A\n", true},
  };
  for (const ctrl_z_case& c : cases) {
    std::string run;
    for (int i = 0; i < 30; ++i) run += data_text(&rng, 79, 'R') + "\r\n";
    const std::string after = d78 + "\n" + d79 + "\n" + d79 + "\r\n";
    for (std::size_t tail = 60; tail <= 320; tail += 13) {
      const std::string what =
          std::to_string(tail) + ": " + c.text.substr(0, 40);
      write_file("z.log", run + c.text + after + std::string(tail, 'x'));
      input_file slow;
      ASSERT_TRUE(open_input(&slow, "z.log") && fill_input(&slow));
      // Line by line: the lines a run counts, each a data line as read.
      char line[k_line_limit];
      std::size_t expected = 0;
      while (counted_by_run(&slow)) {
        if (slow.cur == run.size() && tail >= 300) {
          EXPECT_TRUE(c.counted) << what;
        }
        std::size_t length = 0;
        read_log_line(line, k_line_limit, &slow, &length);
        ASSERT_EQ(
            classify_line(line, length, template_set::continuation, nullptr),
            line_kind::data)
            << what;
        ++expected;
      }
      if (slow.cur == run.size() && tail >= 300) {
        EXPECT_FALSE(c.counted) << what;
      }
      for (int way = 0; way < 2; ++way) {
        input_file wide;
        ASSERT_TRUE(open_input(&wide, "z.log") && fill_input(&wide));
        std::int64_t end = -1;
        bool failed = false;
        const std::size_t lines =
            way == 0 ? line_pass::take_data_lines_wide(&wide, &end, &failed)
                     : line_pass::skip_data_lines_wide(&wide, 1000);
        EXPECT_EQ(lines, expected) << what;
        EXPECT_EQ(wide.cur, slow.cur) << what;
        if (way == 0) {
          EXPECT_EQ(end, static_cast<std::int64_t>(slow.cur)) << what;
        }
        close_input(&wide);
      }
      // Counted up to the line: the count stops before it.
      if (c.counted && tail >= 300) {
        input_file wide;
        ASSERT_TRUE(open_input(&wide, "z.log") && fill_input(&wide));
        EXPECT_EQ(line_pass::skip_data_lines_wide(&wide, 30), 30u) << what;
        EXPECT_EQ(wide.cur, run.size()) << what;
        EXPECT_EQ(line_pass::skip_data_lines_wide(&wide, 1), 1u) << what;
        close_input(&wide);
      }
      close_input(&slow);
    }
  }
}

// What copy_ish_lines_wide took besides plain data lines, for tests to
// show that each way through it was taken.
struct ish_copy_tally {
  std::size_t separators = 0;
  std::size_t other_ish = 0;    // headers, banners, labelled separators
  std::size_t after_other = 0;  // ish lines with other lines before them
  std::size_t ctrl_z = 0;       // lines whose Ctrl-Z bytes were dropped
};

// One call of copy_ish_lines_wide on wide against reading slow one ish
// line at a time with the copy set: the same lines, each beginning (its
// other lines before it included) before bound, written as copy_fragment
// writes them, the same separators, the same position after.
void check_ish_copy(input_file* wide, input_file* slow, std::size_t most,
                    std::size_t bound, std::size_t room, ish_copy_tally* tally,
                    const std::string& what) {
  const std::int64_t bound_pos =
      wide->buf_pos + static_cast<std::int64_t>(bound);
  // Guarded beyond the room: nothing may be written there.
  constexpr std::size_t k_guard = 64;
  std::vector<char> copied(room + k_guard, '#');
  std::size_t written = 0;
  std::size_t separators = 0;
  const std::size_t lines = line_pass::copy_ish_lines_wide(
      wide, most, bound, copied.data(), room, &written, &separators);
  ASSERT_LE(lines, most) << what;
  ASSERT_LE(written, room) << what;
  ASSERT_EQ(std::string(copied.data() + room, k_guard),
            std::string(k_guard, '#'))
      << what;
  std::string expected;
  std::size_t expected_separators = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::int64_t start = position(slow);
    ASSERT_LT(start, bound_pos) << what;
    std::size_t taken = 0;
    const bool in_place = data_line_in_place(slow, &taken) != 0;
    char line[k_line_limit];
    line_view view;
    const line_kind kind =
        read_ish_line(slow, template_set::copy, line, &view, nullptr);
    ASSERT_FALSE(slow->eof) << what;
    ASSERT_NE(kind, line_kind::other) << what;
    if (view.has_nul) {
      expected.append(view.text, std::strlen(view.text));
    } else {
      expected += joined(view);
    }
    const bool separator =
        kind == line_kind::separator || kind == line_kind::labelled_separator;
    expected_separators += separator;
    if (in_place) continue;
    // The bytes the ish line spans with its other lines, still in wide's
    // buffer, which the copy did not move.
    const std::string spanned(wide->buf + (start - wide->buf_pos),
                              static_cast<std::size_t>(position(slow) - start));
    const std::size_t end = spanned.find_first_of("\r\n");
    const std::size_t first = end + 1 + (spanned.compare(end, 2, "\r\n") == 0);
    tally->separators += separator;
    tally->other_ish += !separator && kind != line_kind::data;
    tally->after_other += first < spanned.size();
    tally->ctrl_z += spanned.find('\x1A') != std::string::npos;
  }
  ASSERT_EQ(position(wide), position(slow)) << what;
  ASSERT_EQ(std::string(copied.data(), written), expected) << what;
  ASSERT_EQ(separators, expected_separators) << what;
}

// Runs copied with the lines that are no data lines seen in place: the ish
// lines read one at a time, stopping at the count, the room or the bound.
TEST_F(line_view_test, ish_runs_copied_are_the_ish_lines_read_one_by_one) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  ish_copy_tally tally;
  for (unsigned seed = 41; seed <= 44; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t bytes = seed % 2 == 0 ? 3000 : 150000;
    write_file("log", mixed_log(&rng, bytes));
    input_file wide;
    input_file slow;
    ASSERT_TRUE(open_input(&wide, "log"));
    ASSERT_TRUE(open_input(&slow, "log"));
    for (int step = 0;; ++step) {
      const std::int64_t at = position(&slow);
      ASSERT_EQ(position(&wide), at);
      const std::size_t most = rng() % 4 == 0 ? rng() % 3 : 1000;
      // Room for a few lines and a little over, or for many.
      const std::size_t room =
          rng() % 3 == 0 ? rng() % 400 : 1000 + rng() % 3000;
      // No line may begin at bound or after: at the position, within a
      // few lines, or anywhere.
      const std::size_t bound =
          rng() % 3 == 0 ? wide.len : wide.cur + rng() % 600;
      ASSERT_NO_FATAL_FAILURE(check_ish_copy(
          &wide, &slow, most, bound, room, &tally, "at " + std::to_string(at)));
      // On past the next line, in both.
      if (!on_past_the_next_line(&slow, &wide)) break;
      ASSERT_LT(step, 1 << 22) << "no end";
    }
    close_input(&wide);
    close_input(&slow);
  }
  // Every way through was taken.
  EXPECT_GT(tally.separators, 0u);
  EXPECT_GT(tally.other_ish, 0u);
  EXPECT_GT(tally.after_other, 0u);
  EXPECT_GT(tally.ctrl_z, 0u);
}

// The lines a copied run meets, each between data lines at every place
// around the end of what is seen in place, and with the bound at each of
// its lines and next to them: taken as read one by one, or left.
TEST_F(line_view_test, ish_runs_copied_at_the_edges_of_the_buffer) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  std::mt19937 rng(9);
  const std::string d79 = data_text(&rng, 79, 'D');
  const std::string d78 = data_text(&rng, 78, 'E');
  auto with = [](std::string text, std::size_t at, const std::string& bytes) {
    return text.insert(at, bytes);
  };
  const std::string menu = "Main menu: (R)ead (D)ownload (G)oodbye";
  const std::string sep = "--- A.LZH (16/300) ---";
  const std::string long_head =
      "<<< " + std::string(200, 'N') + " ( x ) [ 1 b ]";
  const std::string met[] = {
      sep + "\n",
      sep + "\r\n",
      "--- A.LZH part 1/2 (32/300) ---\r",
      "<<< A.LZH ( x ) [ 12 bytes ]\n",
      "=== <part 2/3> [ 3000 lines] ===\n",
      // Other lines in the copy set, before a data line or a separator.
      "<<< see below\n" + d79 + "\n",
      "=== <part 0/3> [ 5 x] ===\r\n" + sep + "\n",
      menu + "\n" + menu + "\r\n\r\n" + d78 + "\r\n",
      menu + "\n" + sep + "\n",
      std::string(78, 'm').replace(40, 1, " ") + "\n" + d79 + "\n",
      std::string(100, 'm') + "\n" + d79 + "\n",
      // Data lines with Ctrl-Z, alone and after an other line.
      with(d79, 40, "\x1A") + "\r\n",
      with(d79, 0, "\x1A\x1A") + "\n",
      with(d78, 5, std::string(17, '\x1A')) + "\n",
      with(with(d79, 70, "\x1A"), 3, "\x1A") + "\r",
      menu + "\n" + with(d78, 77, "\x1A") + "\n",
      // Template lines near the line limit, and ones left to the reader.
      long_head + std::string(230 - long_head.size(), 'x') + "\n",
      long_head + std::string(253 - long_head.size(), 'x') + "\n",
      long_head + std::string(254 - long_head.size(), 'x') + "\n",
      std::string("--- A") + '\0' + ".LZH (16/300) ---\n",
      sep + '\0' + "tail\n",
      "Menu\x1A line\n" + d79 + "\n",
      std::string(d79).replace(30, 1, "\f") + "\n",
      "<\x1A<< A.LZH ( x ) [ 12 bytes ]\n",
  };
  // The room beyond what the run takes: to spare, and short of a long
  // line's needs.
  constexpr std::size_t k_overs[] = {4096, 96, 150, 240, 250, 300};
  ish_copy_tally tally;
  std::string run;
  for (int i = 0; i < 8; ++i) run += data_text(&rng, 79, 'R') + "\r\n";
  const std::string after = d78 + "\n" + sep + "\n" + d79 + "\n";
  for (const std::string& line : met) {
    // The run, the line met and more lines, then a tail whose length puts
    // the line met at every place around the end of what is seen in place.
    for (int from_end = -120; from_end <= 120; from_end += 5) {
      const auto rest = static_cast<std::size_t>(256 + from_end);
      const std::size_t tail = rest > line.size() + after.size()
                                   ? rest - line.size() - after.size()
                                   : 0;
      const std::string text = run + line + after + std::string(tail, 'x');
      write_file("e.log", text);
      // The bound nowhere, and at each line start of the line met and next
      // to them.
      std::vector<std::size_t> bounds = {text.size()};
      for (std::size_t at = run.size(); at <= run.size() + line.size(); ++at) {
        if (at == run.size() || text[at - 1] == '\n' || text[at - 1] == '\r') {
          bounds.insert(bounds.end(), {at - 1, at, at + 1});
        }
      }
      input_file wide;
      input_file slow;
      ASSERT_TRUE(open_input(&wide, "e.log") && fill_input(&wide));
      ASSERT_TRUE(open_input(&slow, "e.log") && fill_input(&slow));
      ASSERT_EQ(wide.len, text.size());
      for (const std::size_t bound : bounds) {
        for (const std::size_t over : k_overs) {
          const std::string what =
              std::to_string(from_end) + ", bound " + std::to_string(bound) +
              ", room " + std::to_string(over) + ": " + line.substr(0, 30);
          wide.cur = 0;
          slow.cur = 0;
          ASSERT_NO_FATAL_FAILURE(check_ish_copy(&wide, &slow, 1000, bound,
                                                 run.size() / 81 * 80 + over,
                                                 &tally, what));
        }
      }
      close_input(&wide);
      close_input(&slow);
    }
  }
  EXPECT_GT(tally.separators, 0u);
  EXPECT_GT(tally.other_ish, 0u);
  EXPECT_GT(tally.after_other, 0u);
  EXPECT_GT(tally.ctrl_z, 0u);
}

// Lines of 78 or 79 bytes once their Ctrl-Z bytes are dropped, with one,
// two or three of them at every place, bytes below 0x21 beside them, first
// bytes that only make a data line of one size or like a template once
// the Ctrl-Z bytes are gone, and each line end: a run counts and copies
// them as the reader takes them, each between data lines, and at every
// place around the end of what is seen in place.
TEST_F(line_view_test, runs_take_ctrl_z_at_every_place_as_the_reader_does) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  std::mt19937 rng(13);
  struct ctrl_z_family {
    std::string text;   // a data line's text, or one near it
    std::string extra;  // inserted at every place
    std::string other;  // with it, inserted at each place in others
  };
  const std::string d79 = data_text(&rng, 79, 'D');
  const std::string d78 = data_text(&rng, 78, 'E');
  const ctrl_z_family families[] = {
      {d79, "\x1A", ""},
      {d78, "\x1A", ""},
      {d79, "\x1A\x1A", ""},
      {d78, "\x1A\x1A", ""},
      {d78, "\x1A\x1A\x1A", ""},
      {d79, "\x1A", "\x1A"},
      {d78, "\x1A\x1A", "\x1A"},
      // Kept bytes one too many or too few.
      {data_text(&rng, 80, 'F'), "\x1A", ""},
      {data_text(&rng, 77, 'G'), "\x1A", ""},
      {d79, "", ""},
      // A low byte that is no Ctrl-Z, next to it in value or anywhere.
      {d79, "\x1A", "\x1B"},
      {d79, "\x1A", "\x19"},
      {d78, "\x1A", " "},
      {d79, "\x1A", std::string(1, '\0')},
      // First bytes for short lines only, and like a template once the
      // Ctrl-Z bytes are gone.
      {"\xA1" + d79.substr(1), "\x1A", ""},
      {"\xA3" + d78.substr(1), "\x1A", ""},
      {"---" + d79.substr(3), "\x1A", ""},
      {"<<<" + d78.substr(3), "\x1A\x1A", ""},
      {"==" + d79.substr(2), "\x1A", ""},
  };
  const char* const k_ends[] = {"\n", "\r", "\r\n"};
  std::size_t ctrl_z_copied = 0;
  std::vector<std::string> lines;
  for (const ctrl_z_family& f : families) {
    for (std::size_t at = 0; at <= f.text.size(); ++at) {
      std::string line = f.text;
      line.insert(at, f.extra);
      if (!f.other.empty()) {
        // Before the inserted bytes, right after them and at the end.
        for (const std::size_t other_at :
             {std::size_t{0}, at, at + f.extra.size(), line.size()}) {
          lines.push_back(std::string(line).insert(other_at, f.other));
        }
      } else {
        lines.push_back(line);
      }
    }
  }
  // In pieces that the file's buffer holds whole.
  constexpr std::size_t k_piece = 120;
  for (std::size_t first = 0; first < lines.size(); first += k_piece) {
    for (const char* eol : k_ends) {
      std::string log;
      std::string run;
      for (int i = 0; i < 3; ++i) run += data_text(&rng, 79, 'R') + eol;
      for (std::size_t i = first; i < lines.size() && i < first + k_piece;
           ++i) {
        log += run + lines[i] + eol;
      }
      log += run;
      write_file("z.log", log);
      const std::string what = "line end " + std::to_string(eol[0] + eol[1]);
      for (int way = 0; way < 2; ++way) {
        input_file wide;
        input_file slow;
        ASSERT_TRUE(open_input(&wide, "z.log") && fill_input(&wide));
        ASSERT_TRUE(open_input(&slow, "z.log") && fill_input(&slow));
        ASSERT_EQ(wide.len, log.size());
        ish_copy_tally tally;
        for (int step = 0;; ++step) {
          const std::int64_t at = position(&slow);
          if (way == 0) {
            // Counted: the lines a run counts, told by their bytes.
            std::size_t expected = 0;
            for (; counted_by_run(&slow); ++expected) {
              ASSERT_NO_FATAL_FAILURE(read_data_line(
                  &slow, template_set::continuation, at, nullptr));
            }
            std::int64_t end = -1;
            bool failed = false;
            ASSERT_EQ(line_pass::take_data_lines_wide(&wide, &end, &failed),
                      expected)
                << what << " at " << at;
            ASSERT_EQ(position(&wide), position(&slow)) << what << " at " << at;
          } else {
            // Copied: the ish lines as read one at a time.
            ASSERT_NO_FATAL_FAILURE(
                check_ish_copy(&wide, &slow, 1000, wide.len, 1 << 16, &tally,
                               what + " at " + std::to_string(at)));
          }
          if (!on_past_the_next_line(&slow, &wide)) break;
          ASSERT_LT(step, 1 << 20) << "no end";
        }
        if (way == 1) ctrl_z_copied += tally.ctrl_z;
        close_input(&wide);
        close_input(&slow);
      }
    }
  }
  // Most of them are taken by a copy.
  EXPECT_GT(ctrl_z_copied, lines.size());
  // One line of each family at every place around the end of what is seen
  // in place, and the room of the copy ending there.
  for (const ctrl_z_family& f : families) {
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
          std::size_t{40}, f.text.size()}) {
      const std::string line =
          std::string(f.text).insert(at, f.extra) + f.other + "\r\n";
      std::string run;
      for (int i = 0; i < 6; ++i) run += data_text(&rng, 79, 'R') + "\n";
      const std::string after = d79 + "\n" + d78 + "\r";
      for (int from_end = -95; from_end <= 90;
           from_end += from_end >= -4 && from_end < 4 ? 1 : 7) {
        const auto rest = static_cast<std::size_t>(256 + from_end);
        const std::size_t tail = rest > line.size() + after.size()
                                     ? rest - line.size() - after.size()
                                     : 0;
        const std::string text = run + line + after + std::string(tail, 'x');
        write_file("e.log", text);
        const std::string what = std::to_string(from_end) + ": " + line;
        input_file slow;
        ASSERT_TRUE(open_input(&slow, "e.log") && fill_input(&slow));
        std::size_t expected = 0;
        for (; counted_by_run(&slow); ++expected) {
          ASSERT_NO_FATAL_FAILURE(
              read_data_line(&slow, template_set::continuation, 0, nullptr));
        }
        input_file wide;
        ASSERT_TRUE(open_input(&wide, "e.log") && fill_input(&wide));
        std::int64_t end = -1;
        bool failed = false;
        EXPECT_EQ(line_pass::take_data_lines_wide(&wide, &end, &failed),
                  expected)
            << what;
        EXPECT_EQ(wide.cur, slow.cur) << what;
        wide.cur = 0;
        EXPECT_EQ(line_pass::skip_data_lines_wide(&wide, 7),
                  std::min<std::size_t>(expected, 7))
            << what;
        // The room of the copy: the run's and, past it, to spare or short
        // of a line with Ctrl-Z in it.
        for (const std::size_t over :
             {std::size_t{4096}, std::size_t{96}, std::size_t{150},
              std::size_t{191}, std::size_t{192}}) {
          wide.cur = 0;
          slow.cur = 0;
          ish_copy_tally tally;
          ASSERT_NO_FATAL_FAILURE(
              check_ish_copy(&wide, &slow, 1000, text.size(), 6 * 80 + over,
                             &tally, what + ", room " + std::to_string(over)));
        }
        close_input(&wide);
        close_input(&slow);
      }
    }
  }
}

// Reads the file both ways: where line_runs::read_separator takes a line,
// it must be what read_log_line and classify_line with the continuation
// set give, fields and all; where it does not, nothing must be read.
// Returns how many lines it took.
std::size_t compare_separator_readings(const std::string& path) {
  input_file slow;
  input_file fast;
  EXPECT_TRUE(open_input(&slow, path.c_str()));
  EXPECT_TRUE(open_input(&fast, path.c_str()));
  char slow_line[k_line_limit];
  char fast_line[k_line_limit];
  std::size_t took = 0;
  for (int step = 0; step < 1 << 20; ++step) {
    const std::int64_t at = position(&slow);
    EXPECT_EQ(position(&fast), at);
    line_fields got;
    line_kind got_kind = line_kind::other;
    const bool taken =
        line_runs::read_separator(chosen_scan_way(), &fast, &got, &got_kind);
    std::size_t length = 0;
    read_log_line(slow_line, k_line_limit, &slow, &length);
    if (!taken) {
      EXPECT_EQ(position(&fast), at) << "read though not taken";
      line_view view;
      read_classified_line(&fast, template_set::continuation, fast_line, &view,
                           &got);
      EXPECT_EQ(fast.eof, slow.eof) << "at " << at;
      if (slow.eof || fast.eof) break;
      continue;
    }
    ++took;
    EXPECT_FALSE(slow.eof) << "at " << at;
    if (slow.eof) break;
    const std::string text(slow_line, length);
    line_fields want;
    const line_kind want_kind =
        classify_line(slow_line, length, template_set::continuation, &want);
    EXPECT_EQ(got_kind, want_kind) << "at " << at << ": " << text;
    EXPECT_EQ(position(&fast), position(&slow)) << "at " << at << ": " << text;
    EXPECT_EQ(got.name, want.name) << "at " << at << ": " << text;
    EXPECT_EQ(got.label, want.label) << "at " << at << ": " << text;
    EXPECT_EQ(got.number, want.number) << "at " << at << ": " << text;
    EXPECT_EQ(got.total, want.total) << "at " << at << ": " << text;
    EXPECT_EQ(got.part, want.part) << "at " << at << ": " << text;
    EXPECT_EQ(got.part_count, want.part_count) << "at " << at << ": " << text;
    if (::testing::Test::HasFailure()) break;
  }
  close_input(&slow);
  close_input(&fast);
  return took;
}

// Separator lines and the shapes next to them: blanks, digits and names at
// their limits, NUL, Ctrl-Z and other low bytes in each part, each line
// end, data glued on, lines near and past the line limit.
std::vector<std::string> separator_shapes() {
  std::vector<std::string> shapes = {
      "--- A.LZH (16/300) ---",
      "--- A.LZH part 1/2 (32/300) ---",
      "--- A.LZH part 1/2 (32/300)",
      "--- A (1/2",
      "--- A (1/2)",
      "--- A x(1/2)",
      "--- A x (1/2)",
      "---  A.LZH (1/2)",
      "--- A.LZH  (1/2)",
      "--- A.LZH part  1/2 (1/2)",
      "---A.LZH (1/2)",
      "---\tA.LZH (1/2)",
      "--- A.LZH\t(1/2)",
      "--- A.LZH part\t1/2 (1/2)",
      "--- A.LZH (123456789/987654321)",
      "--- A.LZH (1234567890/1)",
      "--- A.LZH (1/1234567890)",
      "--- A.LZH (4294967297/4294967298)",
      "--- A.LZH (99999999999999999999/2)",
      "--- A.LZH (000000000012/0000000000003)",
      "--- A.LZH (-1/2)",
      "--- A.LZH (+1/2)",
      "--- A.LZH ( 1/2)",
      "--- A.LZH (1 /2)",
      "--- A.LZH (1/ 2)",
      "--- A.LZH (1/x)",
      "--- A.LZH (1/)",
      "--- A.LZH (/2)",
      "--- A.LZH (1-2)",
      "--- A.LZH (1/2",
      "--- A.LZH (1",
      "--- A.LZH (",
      "--- A.LZH ",
      "--- A.LZH",
      "--- ",
      "---",
      "--- A.LZH part 1/2",
      "--- A.LZH part 1/2 ---",
      "--- A(B (1/2)",
      "--- A.LZH ((1/2)",
      "--- A.LZH x((1/2)",
      "--- A.LZH part 1/2 (0/0) ---",
      "-- A.LZH (1/2)",
      "--= A.LZH (1/2)",
      // A label that only a search past the line end would close.
      "--- A.LZH part\n(5/6) ---",
      "--- A.LZH part\r(5/6) ---",
      "--- A.LZH part\r\n(5/6) ---",
  };
  // Names and labels around the 16-byte steps of the search and long.
  for (const std::size_t size :
       std::vector<std::size_t>{1, 14, 15, 16, 17, 31, 32, 33, 100, 230}) {
    shapes.push_back("--- " + std::string(size, 'N') + " (7/9) ---");
    shapes.push_back("--- A " + std::string(size, 'l') + "(7/9) ---");
  }
  // A low byte in each part of the line.
  const std::string base = "--- A.LZH part 1/2 (32/300) ---";
  for (const char odd : {'\0', '\x1A', '\t', '\f', '\v', '\x01', ' '}) {
    for (std::size_t at = 3; at < base.size(); ++at) {
      std::string line = base;
      line[at] = odd;
      shapes.push_back(line);
    }
    shapes.push_back(base + std::string(1, odd) + "tail");
  }
  // Glued on, up to and past the line limit.
  std::mt19937 rng(5);
  for (const std::size_t size : std::vector<std::size_t>{
           1, 47, 79, 80, 150, 200, 221, 222, 223, 224, 225, 240, 250, 300}) {
    shapes.push_back(base + data_text(&rng, size, 'G'));
  }
  return shapes;
}

// Both ways, each on the same lines.
void check_separator_readings() {
  const std::vector<std::string> shapes = separator_shapes();
  std::mt19937 rng(21);
  const std::string data = data_text(&rng, 79, 'K');
  // Every shape with each line end, between data lines, so that the lines
  // fall at every place in the buffer's refills.
  std::string log;
  for (const char* end : {"\n", "\r", "\r\n", "\x1A\n", "\r\r\n"}) {
    for (const std::string& shape : shapes) {
      log += shape + end + data + "\r\n";
      if (rng() % 2 == 0) log += data + "\n";
    }
  }
  write_file("separators", log);
  // Most of the good shapes are taken either way.
  EXPECT_GT(compare_separator_readings("separators"), shapes.size() / 2);
  // Generated logs.
  for (unsigned seed = 31; seed <= 33; ++seed) {
    std::mt19937 gen(seed);
    write_file("log", mixed_log(&gen, 200000));
    compare_separator_readings("log");
    if (::testing::Test::HasFailure()) return;
  }
  // Near the end of what is buffered, where a line is no longer seen in
  // place.
  for (std::size_t tail = 0; tail < 300; tail += 11) {
    for (std::size_t i = 0; i < shapes.size(); i += 13) {
      write_file("edge",
                 data + "\n" + shapes[i] + "\n" + std::string(tail, 'z'));
      compare_separator_readings("edge");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(line_view_test, separators_read_in_place_are_the_lines_read) {
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    check_separator_readings();
    if (HasFailure()) return;
  }
}

TEST(is_data_span, agrees_with_the_data_line_test) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string line = random_line(&rng);
    const std::string content = line.substr(0, line.find_first_of("\r\n"));
    // Exactly as long as the line, so that a read past it shows under the
    // address sanitizer.
    auto span = std::make_unique<char[]>(content.empty() ? 1 : content.size());
    std::memcpy(span.get(), content.data(), content.size());
    const std::string terminated = content + "\n";
    EXPECT_EQ(is_data_span(span.get(), content.size()),
              is_data_line(terminated.c_str(), terminated.size()))
        << content;
  }
}

}  // namespace
