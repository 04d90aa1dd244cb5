#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "support/sscanf_reference.h"
#include "support/temp_dir.h"
#include "support/wide_ways.h"

// The wide pass over other lines takes whole blocks where it can and
// leaves the rest to the look line by line; wherever a line, its line end
// or a Ctrl-Z lies against the blocks, it must stop at the line the plain
// pass stops at, having counted the same lines.

namespace {

using namespace std::string_literals;

using wide_pass_test = temp_dir_test;

// Reads count lines from the file's position: each must be an other line
// to the literal templates of every set.
void expect_other_lines(input_file* file, std::size_t count,
                        const std::string& what) {
  char line[k_line_limit];
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    read_log_line(line, k_line_limit, file, &length);
    ASSERT_FALSE(file->eof) << what;
    for (const template_set set :
         {template_set::start, template_set::continuation,
          template_set::copy}) {
      ASSERT_EQ(reference_classify_line(line, set, nullptr), line_kind::other)
          << what << ": passed " << line;
    }
  }
}

std::string text(std::size_t size, char first, char fill) {
  std::string line(size, fill);
  if (size != 0) line[0] = first;
  return line;
}

// Printable bytes with no blank, as a data line holds.
std::string data_text(std::mt19937* rng, std::size_t size) {
  std::string line(size, 'x');
  for (char& c : line) c = static_cast<char>(0x21 + (*rng)() % 0x5C);
  line[0] = 'M';
  return line;
}

// Lines that a block may find at its first byte or cross without a line
// end: template starts, marks that start no template, long lines, data
// lines and lines whose Ctrl-Z bytes the reader drops.
std::vector<std::string> edge_lines() {
  std::mt19937 rng(7);
  std::vector<std::string> lines = {
      "",
      "Menu",
      "<<< A.LZH ( x ) [ 12 bytes ]",
      "--- A.LZH (16/300) ---",
      "=== <part 2/3> [ 3000 lines] ===",
      "<<<" + text(100, 'x', 'x'),
      "---" + text(150, 'y', 'y'),
      "===" + text(61, ' ', 'z'),
      "-- More --" + text(90, ' ', 'm'),
      "== Files ==" + text(120, ' ', 'n'),
      ",,," + text(70, 'c', 'c'),
      text(80, '-', '-'),
      text(63, 'w', 'w'),
      text(64, 'w', 'w'),
      text(65, 'w', 'w'),
      text(100, 'l', ' '),
      text(253, 'l', ' '),
      text(254, 'l', ' '),
      text(254, 'l', 'l') + "<<< A.LZH ( x ) [ 12 bytes ]",
      text(300, 'l', ' '),
      // Around the longest line a pass takes, ending near a block's end.
      text(4031, 'l', 'l'),
      text(4095, 'l', 'l'),
      text(4096, 'l', 'l'),
      text(4097, 'l', 'l'),
      text(4160, 'l', 'l'),
      data_text(&rng, 78),
      data_text(&rng, 79),
      data_text(&rng, 80),
      "ab\x1A"
      "cd",
      "\x1A<<< A.LZH ( x ) [ 12 bytes ]",
      "<\x1A<< A.LZH ( x ) [ 12 bytes ]",
      "-\x1A-" + text(70, ' ', 'q'),
      "=\x1A" + text(40, '=', 'q'),
      "Menu\x1A",
      text(60, 'z', 'z') + "\x1A" + text(30, 'z', 'z'),
      text(76, 'z', 'z') + "\x1A\x1A",
      // Kept around the data line sizes once their Ctrl-Z bytes go.
      text(40, 'z', 'z') + "\x1A" + text(37, 'z', 'z'),
      text(40, 'z', 'z') + "\x1A" + text(38, 'z', 'z'),
      text(30, 'z', 'z') + "\x1A\x1A" + text(47, 'z', 'z'),
      text(2, 'z', 'z') + "\x1A" + text(75, 'z', 'z'),
      text(40, 'b', ' ') + "\x1A" + text(38, 'b', ' '),
      text(40, 'b', ' ') + "\x1A" + text(37, 'b', ' '),
      "\x1A\x1A\x1A",
      data_text(&rng, 40) + "\x1A" + data_text(&rng, 39),
      // Look-alikes, which the passes take, and lines a byte away from
      // them or from a template, which they may not.
      "<<< see below",
      "<<< old7.lzh ( uploaded later )",
      "--- old7.lzh ( 5 / 100 ) ---",
      "--- End of message ---",
      "=== <part 1/3> ===",
      "=== <part 1/3> [ 9 lines] ===",
      "--- A.LZH (16 300) ---",
      "--- A.LZH (16/300 ---",
      "--- A\t(1/2",
      "--- A ("s + '\0' + "1/2",
      "<<< A ( x ) [ 1\x1A",
      "\t=== <x1/2> ===",
      text(3, '-', '-'),
      text(40, '=', '='),
      text(63, '-', '-'),
      text(70, '<', '<'),
      text(77, '=', '='),
      text(78, '-', '-'),
  };
  return lines;
}

// Counts and stops of both ways from every line start up to last; adds
// the lines passed to *passed and the starts to *starts_seen.
void compare_ways(const std::string& log, std::size_t last,
                  const std::string& what, std::size_t* passed,
                  std::size_t* starts_seen) {
  write_file("edge.log", log);
  std::vector<std::int64_t> starts;
  {
    input_file lines;
    ASSERT_TRUE(open_input(&lines, "edge.log"));
    char line[k_line_limit];
    std::size_t length = 0;
    for (;;) {
      std::int64_t at = -1;
      ASSERT_TRUE(tell_input(&lines, &at));
      if (static_cast<std::size_t>(at) > last) break;
      starts.push_back(at);
      read_log_line(line, k_line_limit, &lines, &length);
      if (lines.eof) break;
    }
    close_input(&lines);
  }
  input_file file[2];
  for (input_file& f : file) {
    ASSERT_TRUE(open_input(&f, "edge.log"));
    ASSERT_TRUE(fill_input(&f));
    // The whole log stays buffered, so that the pass sees all of it.
    ASSERT_EQ(f.len, log.size());
  }
  for (const std::int64_t at : starts) {
    std::size_t count[2] = {0, 0};
    std::int64_t stop[2] = {0, 0};
    for (const bool wide : {false, true}) {
      const wide_way way(wide);
      ASSERT_TRUE(seek_input(&file[wide], at));
      count[wide] = skip_other_lines(&file[wide]);
      ASSERT_TRUE(tell_input(&file[wide], &stop[wide]));
    }
    ASSERT_EQ(count[1], count[0]) << what << ", from " << at;
    ASSERT_EQ(stop[1], stop[0]) << what << ", from " << at;
    ASSERT_TRUE(seek_input(&file[0], at));
    ASSERT_NO_FATAL_FAILURE(expect_other_lines(
        &file[0], count[0], what + ", from " + std::to_string(at)));
    *passed += count[0];
  }
  *starts_seen += starts.size();
  for (input_file& f : file) close_input(&f);
}

// Short lines after, then a line that stops any pass, well inside the
// buffer.
std::string tail() {
  std::string log;
  for (int i = 0; i < 6; ++i) log += "Menu line " + std::to_string(i) + "\r\n";
  return log + "<<< B.LZH ( y ) [ 9 bytes ]\n" + std::string(300, 'x');
}

TEST_F(wide_pass_test, lines_at_every_offset_from_the_blocks_pass_alike) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  // A pass starts at each of the lines before the line under test, 81
  // bytes each with their line ends: as 81 and 64 have no common factor,
  // the line under test lies at every offset from some pass's blocks. They
  // are too long to be left to the reader at once, and pass. A lead line
  // before the line under test ends where a block does, or long before,
  // or runs long itself.
  const std::size_t k_lines_before = 64;
  const std::size_t leads[] = {0, 1, 62, 63, 64, 65, 77, 100, 130, 254};
  const char* const ends[] = {"\n", "\r", "\r\n"};
  const std::vector<std::string> lines = edge_lines();
  std::size_t passed = 0;
  std::size_t starts = 0;
  for (const std::size_t lead : leads) {
    for (const char* end : ends) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string log;
        for (std::size_t n = 0; n < k_lines_before; ++n) {
          log += text(80, 'p', 'p') + "\n";
        }
        if (lead != 0) log += text(lead, 'L', 'e') + end;
        const std::size_t last = log.size();
        log += lines[i] + end + lines[(i * 7 + 3) % lines.size()] + "\n";
        log += tail();
        compare_ways(log, last,
                     "lead " + std::to_string(lead) + ", line " +
                         std::to_string(i) + ", end " +
                         std::to_string(std::string(end).size()),
                     &passed, &starts);
        if (HasFatalFailure()) return;
      }
    }
  }
  // The passes had work to do: runs of lines from most starts.
  EXPECT_GT(passed, starts);
}

TEST_F(wide_pass_test, runs_of_edge_lines_pass_alike_from_each_line) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no way but line by line here";
  }
  const std::vector<std::string> lines = edge_lines();
  const char* const ends[] = {"\n", "\r", "\r\n", "\n\r"};
  std::size_t passed = 0;
  std::size_t starts = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    std::string log;
    while (log.size() < 12000) {
      // Mostly lines that pass, so that runs grow long.
      const std::size_t pick = rng() % 8;
      if (pick < 3) {
        log += lines[rng() % lines.size()];
      } else {
        static const char k_firsts[] = {'k', 'k', '-', '=', ',', '<'};
        log += text(rng() % 140, k_firsts[rng() % std::size(k_firsts)],
                    pick < 5 ? 'k' : '-');
      }
      log += ends[rng() % std::size(ends)];
    }
    const std::size_t last = log.size();
    log += tail();
    compare_ways(log, last, "seed " + std::to_string(seed), &passed, &starts);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(passed, starts);
}

}  // namespace
