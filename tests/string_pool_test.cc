// Interned strings: equal texts share one copy, other texts never do, the
// copies stay put while the pool grows, and a run leaves none behind.

#include "analysis/string_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/fragment.h"
#include "driver/run.h"
#include "support/ish_text.h"
#include "support/temp_dir.h"

namespace {

// Texts that differ by little: case, a trailing space, a prefix, a NUL
// inside, the empty one, one longer than a block of the pool, and enough
// others that the table and the blocks grow many times.
std::vector<std::string> close_texts() {
  std::vector<std::string> texts = {"",
                                    "A",
                                    "a",
                                    "A ",
                                    "AB",
                                    "BA",
                                    "B",
                                    "L0001.LOG",
                                    "L0001.LO",
                                    "L0001.LOG.",
                                    std::string("A\0B", 3),
                                    std::string(1, '\0'),
                                    std::string(100000, 'x'),
                                    std::string(99999, 'x') + "y"};
  for (int i = 0; i < 20000; ++i) {
    texts.push_back("NAME" + std::to_string(i) + ".LZH");
  }
  return texts;
}

TEST(string_pool, equal_texts_share_one_copy_and_other_texts_never_do) {
  reset_string_pool();
  const std::vector<std::string> texts = close_texts();
  std::map<std::string, const char*> first;
  std::set<const char*> addresses;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& t : texts) {
      // A buffer of its own each time: only the text may decide.
      const std::string copy = t;
      const char* p = intern_string(copy);
      ASSERT_NE(p, nullptr);
      ASSERT_NE(p, copy.data());
      auto [at, fresh] = first.emplace(t, p);
      EXPECT_EQ(at->second, p) << "round " << round;
      EXPECT_EQ(fresh, round == 0);
      addresses.insert(p);
    }
  }
  EXPECT_EQ(addresses.size(), texts.size());
  EXPECT_EQ(string_pool_count(), texts.size());
  // Growing moved nothing: every copy still holds its text and its end.
  for (const auto& [text, p] : first) {
    EXPECT_EQ(std::string_view(p, text.size()), text);
    EXPECT_EQ(p[text.size()], '\0');
  }
  reset_string_pool();
  EXPECT_EQ(string_pool_count(), 0u);
  EXPECT_EQ(string_pool_bytes(), 0u);
  const char* again = intern_string("A");
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again, "A");
  reset_string_pool();
}

// A copy handed back is taken without a lookup, but only with its whole
// size: a shorter view at the same address is another text, which has a
// copy of its own or gets one. Texts handed in turn, two and three of them.
TEST(string_pool, copies_handed_back_are_their_own_texts) {
  reset_string_pool();
  const char* ab = intern_string("AB");
  const char* a = intern_string("A");
  const char* abc = intern_string("ABC");
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(abc, nullptr);
  struct back_case {
    const char* what;
    const char* at;
    std::size_t size;
    const char* expected;  // null: a new copy of that text
  };
  const back_case cases[] = {
      {"the copy", ab, 2, ab},
      {"its first byte, which was interned", ab, 1, a},
      {"the other copy", abc, 3, abc},
      {"a prefix that has a copy elsewhere", abc, 2, ab},
      {"the empty prefix", abc, 0, nullptr},
      {"the first copy again", ab, 2, ab},
      {"the middle one", a, 1, a},
      {"the last copy", abc, 3, abc},
      {"the first", ab, 2, ab},
  };
  const char* empty = nullptr;
  for (int round = 0; round < 3; ++round) {
    for (const back_case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::size_t count = string_pool_count();
      const char* p = intern_string(std::string_view(c.at, c.size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::string_view(p, c.size), std::string_view(c.at, c.size));
      EXPECT_EQ(p[c.size], '\0');
      if (c.expected != nullptr) {
        EXPECT_EQ(p, c.expected);
        EXPECT_EQ(string_pool_count(), count);
      } else {
        if (empty == nullptr) empty = p;
        EXPECT_EQ(p, empty);
      }
    }
  }
  EXPECT_EQ(string_pool_count(), 4u);
  // A buffer of the caller's with the same text is no copy.
  const std::string text = "AB";
  EXPECT_EQ(intern_string(text), ab);
  reset_string_pool();
}

// Fragments of a few paths and names cost the pool those strings alone, and
// freeing a fragment leaves the strings that others share.
TEST(string_pool, fragments_share_their_strings) {
  reset_string_pool();
  frag_head = nullptr;
  const char* const paths[] = {"L1.LOG", "L2.LOG", "A.%00"};
  const char* const names[] = {"A.LZH", "B.LZH", "C.LZH", "SUB\\A.ARC", "D"};
  std::map<std::string, const char*> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string path = paths[i % 3];
    const std::string name = names[i % 5];
    fragment* f =
        new_fragment(1, i, i + 1, path.c_str(), name.c_str(), 1, 2, 3, -1, 0);
    EXPECT_STREQ(f->fr_path, path.c_str());
    EXPECT_STREQ(f->fr_name, name.c_str());
    EXPECT_EQ(seen.emplace(path, f->fr_path).first->second, f->fr_path);
    EXPECT_EQ(seen.emplace(name, f->fr_name).first->second, f->fr_name);
  }
  EXPECT_EQ(string_pool_count(), 8u);
  const std::size_t bytes = string_pool_bytes();
  while (frag_head != nullptr) {
    fragment* next =
        frag_head->fr_next != frag_head ? frag_head->fr_next : nullptr;
    free_fragment(frag_head);
    if (next != nullptr) {
      EXPECT_STREQ(next->fr_path, paths[next->fr_start_pos % 3]);
      EXPECT_STREQ(next->fr_name, names[next->fr_start_pos % 5]);
    }
  }
  EXPECT_EQ(string_pool_count(), 8u);
  EXPECT_EQ(string_pool_bytes(), bytes);
  reset_string_pool();
}

using repeated_runs = temp_dir_test;

// Whole runs in one process, as tests and the fuzz target make them: one
// that extracts and leaves a leftover, one that ends with nothing new and
// that leftover's fragment in its ring, one that joins log and leftover.
// Each leaves no fragment and an empty pool, whatever the run before left.
TEST_F(repeated_runs, leave_no_fragment_and_no_string) {
  const std::vector<std::string> whole = ish_file_lines("A.LZH", 30, 8);
  const std::vector<std::string> parted = ish_file_lines("B.LZH", 40, 8);
  const struct {
    const char* log;
    std::string text;
    const char* says;
  } runs[] = {
      {"R1.LOG",
       menu_text(2) + ish_range(whole, 1, 30) + ish_range(parted, 1, 20) +
           menu_text(1),
       "Create temporary file"},
      // Lines the leftover holds already: only the leftover's fragment stays.
      {"R2.LOG", menu_text(3) + ish_range(parted, 5, 15), "No new ish file"},
      {"R3.LOG", menu_text(1) + ish_range(parted, 15, 40) + menu_text(2),
       "Extract"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.log);
    write_file(run.log, run.text);
    ASSERT_NE(intern_string("left from before"), nullptr);
    std::string word0 = "velkor";
    std::string word1 = run.log;
    char* argv[] = {word0.data(), word1.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = velkor_main(2, argv);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(run.says), std::string::npos) << out;
    EXPECT_EQ(frag_head, nullptr);
    EXPECT_EQ(string_pool_count(), 0u);
    EXPECT_EQ(string_pool_bytes(), 0u);
  }
}

}  // namespace
