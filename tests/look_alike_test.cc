#include "scan/look_alike.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "support/sscanf_reference.h"
#include "support/temp_dir.h"
#include "support/wide_ways.h"

// A look-alike is told from a few bytes: it must never be a line that
// sscanf with the literal templates of some set, or the data line test,
// would take, and the chatter of real logs must be told as one.

namespace {

using namespace std::string_literals;
using look_alike_lines::is_look_alike;

constexpr template_set k_sets[] = {
    template_set::start, template_set::continuation, template_set::copy};

// Whether the literal classes call the line an other line in every set.
bool other_everywhere(const std::string& text) {
  const std::string line = text + "\n";
  for (const template_set set : k_sets) {
    if (reference_classify_line(line.c_str(), set, nullptr) !=
        line_kind::other) {
      return false;
    }
  }
  return true;
}

// is_look_alike for text, read as a line copied out (its newline and NUL
// after it) and as one read in place (its line end and more bytes after
// it): both must tell the same.
bool told_look_alike(const std::string& text) {
  const std::string copied = text + "\n";
  const auto* c = reinterpret_cast<const unsigned char*>(copied.c_str());
  const bool out = is_look_alike<false>(c, c + copied.size());
  const std::string in_place = text + "\r" + std::string(40, 'z');
  const auto* p = reinterpret_cast<const unsigned char*>(in_place.data());
  EXPECT_EQ(is_look_alike<true>(p, p + text.size()), out) << text;
  return out;
}

const std::vector<std::string> k_templates = {
    "<<< A.LZH ( ish file ) [ 3000 bytes ]",
    "<<< A.LZH part 1/2 ( x ) [ 12 bytes ]",
    "<<<A.LZH(x)[1 b",
    "--- A.LZH (16/300) ---",
    "--- A.LZH part 1/2 (32/300) ---",
    "---A (1/2",
    "--- A ( -1/ +2)",
    "=== <part 2/3> [ 3000 lines] ===",
    "===<x0/1>[1 x",
    "=== <0/3> [ 12 z",
};

// Bytes that templates need or that end their parts.
const char k_bytes[] = {' ', '\t', '(', ')', '[', ']',  '/',  '<',    '>',
                        '0', '7',  '-', '+', 'x', '\0', '\v', '\x1A', '\xE0'};

std::string random_chatter(std::mt19937* rng) {
  const auto pick = [rng](std::size_t n) {
    return static_cast<std::size_t>((*rng)() % n);
  };
  std::string line;
  switch (pick(4)) {
    case 0:
      // A template with one byte changed, dropped or added.
      line = k_templates[pick(k_templates.size())];
      if (line.size() > 3) {
        const std::size_t at = 3 + pick(line.size() - 3);
        const char c = k_bytes[pick(std::size(k_bytes))];
        switch (pick(3)) {
          case 0:
            line[at] = c;
            break;
          case 1:
            line.erase(at, 1);
            break;
          default:
            line.insert(at, 1, c);
            break;
        }
      }
      break;
    case 1: {
      // Marks, then bytes templates need, at random.
      static const char* const k_marks[] = {"<<<", "---", "==="};
      line = k_marks[pick(3)];
      const std::size_t n = pick(80);
      for (std::size_t i = 0; i < n; ++i) {
        line += pick(3) == 0 ? static_cast<char>('a' + pick(26))
                             : k_bytes[pick(std::size(k_bytes))];
      }
      break;
    }
    case 2:
      // Rulers.
      line = std::string(3 + pick(80), "-=<"[pick(3)]);
      break;
    default:
      // A template cut short.
      line = k_templates[pick(k_templates.size())];
      line.resize(3 + pick(line.size() - 2));
      break;
  }
  return line;
}

TEST(look_alike, is_an_other_line_to_the_literal_templates) {
  std::mt19937 rng(0x100c);
  std::size_t told = 0;
  std::size_t others = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string line = random_chatter(&rng);
    // The reader stores no line end and no Ctrl-Z inside a line.
    if (line.find_first_of("\r\n\x1A") != std::string::npos) continue;
    const bool other = other_everywhere(line);
    others += other;
    if (told_look_alike(line)) {
      ++told;
      ASSERT_TRUE(other) << "told a look-alike: " << line;
    }
  }
  // Most of the other lines among them are told so.
  EXPECT_GT(told, others / 2);
}

TEST(look_alike, chatter_is_told_and_templates_are_not) {
  struct line_case {
    std::string text;
    bool look_alike;
  };
  const line_case cases[] = {
      {"<<< see below", true},
      {"<<< old12.lzh ( uploaded later )", true},
      {"--- old12.lzh ( 5 / 100 ) ---", true},
      {"--- End of message ---", true},
      {"=== <part 1/3> ===", true},
      {"=====", true},
      {"<<<", true},
      {"---", true},
      {std::string(77, '-'), true},
      // May be a data line: left to the general matcher.
      {std::string(78, '-'), false},
      {std::string(79, '='), false},
      {"--- A.LZH (16/300) ---", false},
      {"--- A.LZH x(1/2)", false},
      {"<<< A.LZH ( x ) [ 12 bytes ]", false},
      {"=== <part 2/3> [ 3000 lines] ===", false},
      {"===\t<p1/2>[3 x", false},
      // Text ends at a NUL.
      {"--- A.LZH ("s + '\0' + "1/2", true},
      {"<<< A ( x )"s + '\0' + "[ 1 b", true},
  };
  for (const line_case& c : cases) {
    EXPECT_EQ(told_look_alike(c.text), c.look_alike) << c.text;
    if (c.look_alike) {
      EXPECT_TRUE(other_everywhere(c.text)) << c.text;
    }
  }
}

// The first stop byte or NUL from p on, byte by byte.
const unsigned char* literal_first_before(const unsigned char* p,
                                          const unsigned char* end,
                                          unsigned char stop) {
  while (p < end && *p != stop && *p != 0) ++p;
  return p;
}

TEST(look_alike, first_stop_without_padding_is_the_literal_one) {
  // Every range of a short line, as the line copied out is looked at: no
  // byte past its end may count, wherever the last load falls.
  std::mt19937 rng(0x5707);
  const char k_picks[] = {'(', '/', 'a', 'b', '\0', ' '};
  const unsigned char k_stops[] = {'(', '/'};
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned char> line(48);
    for (unsigned char& c : line)
      c = static_cast<unsigned char>(k_picks[rng() % std::size(k_picks)]);
    const unsigned char* base = line.data();
    for (std::size_t size = 0; size <= line.size(); ++size) {
      for (std::size_t from = 0; from <= size; ++from) {
        for (const unsigned char stop : k_stops) {
          ASSERT_EQ(look_alike_lines::first_before<false>(base, base + from,
                                                          base + size, stop),
                    literal_first_before(base + from, base + size, stop))
              << "size " << size << ", from " << from;
        }
      }
    }
  }
}

// The word read in place from a "<<<" look-alike, and the one leading_word
// reads from the line as the reader stores it, must be the same.
void expect_same_word(const std::string& text) {
  const std::string copied = text + "\n";
  std::string_view want;
  const bool has = leading_word(copied.c_str(), copied.size(), &want);
  for (const char* end : {"\n", "\r", "\r\n"}) {
    const std::string in_place = text + end + "NEXT" + std::string(90, ' ');
    EXPECT_EQ(look_alike_lines::has_leading_word(in_place.data()), has) << text;
    if (has && look_alike_lines::has_leading_word(in_place.data())) {
      EXPECT_EQ(look_alike_lines::leading_word_in_place(in_place.data()), want)
          << text;
    }
  }
}

TEST(look_alike, word_read_in_place_is_the_leading_word) {
  const std::string cases[] = {
      "<<< see below", "<<<",     "<<<   ",       "<<<\t\v\f",
      "<<<X",          "<<<<<<<", "<<<\tTAB.LZH", "<<< a\vb ( c",
      "<<< \0NUL"s,    "<<<\0"s,  "<<< x\0y"s,    "<<<" + std::string(70, ' '),
  };
  for (const std::string& text : cases) {
    ASSERT_TRUE(told_look_alike(text)) << text;
    expect_same_word(text);
  }
  // And on generated chatter.
  std::mt19937 rng(0x3c3c);
  std::size_t told = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string line = random_chatter(&rng);
    if (line.compare(0, 3, "<<<") != 0 ||
        line.find_first_of("\r\n\x1A") != std::string::npos ||
        !told_look_alike(line)) {
      continue;
    }
    ++told;
    expect_same_word(line);
  }
  EXPECT_GT(told, 1000u);
}

using look_alike_pass_test = temp_dir_test;

TEST_F(look_alike_pass_test, the_start_search_keeps_header_look_alikes) {
  // Other lines with look-alikes among them, then a header: the pass takes
  // them all but the "<<<" one when the search for a start asks it to.
  const std::string before =
      "Menu\r\n=== <part 1/3> ===\r\n" + std::string(70, '-') + "\r\nmore\n";
  const std::string log = before + "<<< see below\n--- End ---\n" +
                          "<<< A.LZH ( x ) [ 12 bytes ]\n" +
                          std::string(400, 'x');
  write_file("l.log", log);
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (const look_alikes which :
         {look_alikes::passed, look_alikes::headers_kept}) {
      input_file file;
      ASSERT_TRUE(open_input(&file, "l.log"));
      ASSERT_TRUE(fill_input(&file));
      const bool kept = which == look_alikes::headers_kept;
      EXPECT_EQ(skip_other_lines(&file, which), kept ? 4u : 6u) << wide;
      std::int64_t at = 0;
      ASSERT_TRUE(tell_input(&file, &at));
      EXPECT_EQ(static_cast<std::size_t>(at),
                kept ? before.size() : log.find("<<< A.LZH"))
          << wide;
      close_input(&file);
    }
  }
}

// Lines between postings: other lines, look-alikes ("<<<" ones with and
// without a leading word among them) and now and then one that stops a
// pass: a header, a data line, a look-alike with a Ctrl-Z in it.
std::string random_gap(std::mt19937* rng, std::size_t lines) {
  static const std::string k_lines[] = {"Menu",
                                        "Command? D",
                                        "",
                                        "<<< see below",
                                        "<<<",
                                        "<<<  ",
                                        "<<<\tTAB.LZH",
                                        "<<<<<<<<",
                                        "<<< old1.lzh ( uploaded later )",
                                        "<<< \0NUL.LZH"s,
                                        "<<<\v\f",
                                        "=====",
                                        "--- End of message ---",
                                        "=== <part 1/3> ===",
                                        std::string(150, 'x') + " y",
                                        "<<< A.LZH ( x ) [ 12 bytes ]",
                                        std::string(79, 'D'),
                                        "<<< Z.LZH\x1A ( z )"};
  static const char* const k_ends[] = {"\n", "\r", "\r\n"};
  const auto pick = [rng](std::size_t n) {
    return static_cast<std::size_t>((*rng)() % n);
  };
  std::string log;
  for (std::size_t i = 0; i < lines; ++i) {
    // The last three, which stop a pass, come less often.
    std::size_t k = pick(std::size(k_lines));
    if (k + 3 >= std::size(k_lines) && pick(4) != 0) k = pick(3);
    log += k_lines[k];
    log += k_ends[pick(3)];
  }
  return log + std::string(200, 'e');
}

TEST_F(look_alike_pass_test, the_search_is_told_the_last_leading_word_passed) {
  std::mt19937 rng(0x7a11);
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (int round = 0; round < 30; ++round) {
      const std::string log = random_gap(&rng, 300);
      write_file("gap.log", log);
      // The reader's lines: where each begins, and its leading word.
      struct read_line {
        std::int64_t at = 0;
        bool has_word = false;
        std::string word;
      };
      std::vector<read_line> read;
      {
        input_file lines;
        ASSERT_TRUE(open_input(&lines, "gap.log"));
        char line[k_line_limit];
        for (;;) {
          read_line r;
          ASSERT_TRUE(tell_input(&lines, &r.at));
          std::size_t length = 0;
          read_log_line(line, k_line_limit, &lines, &length);
          if (lines.eof) break;
          std::string_view word;
          r.has_word = leading_word(line, length, &word);
          r.word = word;
          read.push_back(r);
        }
        close_input(&lines);
      }
      input_file file;
      ASSERT_TRUE(open_input(&file, "gap.log"));
      ASSERT_TRUE(fill_input(&file));
      ASSERT_EQ(file.len, log.size());
      // Twice from every line: the second pass over a run takes it as
      // remembered.
      for (std::size_t i = 0; i < read.size(); ++i) {
        for (int again = 0; again < 2; ++again) {
          SCOPED_TRACE(::testing::Message() << "wide " << wide << ", round "
                                            << round << ", line " << i);
          ASSERT_TRUE(seek_input(&file, read[i].at));
          const char* named = nullptr;
          const std::size_t count =
              skip_other_lines(&file, look_alikes::passed, &named);
          ASSERT_LE(i + count, read.size());
          std::size_t last = read.size();
          for (std::size_t j = i; j < i + count; ++j) {
            if (read[j].has_word) last = j;
          }
          if (named == nullptr) {
            // Only where the line it stops at has a word, read next.
            if (last != read.size()) {
              ASSERT_LT(i + count, read.size());
              EXPECT_TRUE(read[i + count].has_word);
            }
            continue;
          }
          ASSERT_NE(last, read.size());
          EXPECT_EQ(file.buf_pos + (named - file.buf), read[last].at);
          EXPECT_EQ(look_alike_lines::leading_word_in_place(named),
                    read[last].word);
        }
      }
      close_input(&file);
    }
  }
}

}  // namespace
