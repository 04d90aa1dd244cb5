// Replays the seed corpus of every fuzz target through the target's body, so
// that the inputs that once found faults keep being checked in every build.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "support/velkor_run.h"

namespace {

using fuzz_body = std::string (*)(const std::uint8_t*, std::size_t);

struct corpus {
  // Serves both as the directory under fuzz/corpus and as the test's name suffix, so it must be
  // unique and hold only letters, digits and underscores.
  const char* name;
  fuzz_body body;
};

const corpus k_corpora[] = {
    {"line_class", fuzz_line_class},
    {"line_reader", fuzz_line_reader},
    {"scanner", fuzz_scanner},
    {"program", fuzz_program},
    {"ways", fuzz_ways},
};

// Gives bare names, not paths. A directory that can't be opened yields an empty list, just as one
// without seeds does; the caller must reject both.
std::vector<std::string> corpus_files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // Passes over "." and ".." along with hidden files.
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps the replay order stable.
  std::sort(names.begin(), names.end());
  return names;
}

class fuzz_corpus : public ::testing::TestWithParam<corpus> {};

TEST_P(fuzz_corpus, every_seed_passes) {
  const corpus& c = GetParam();
  std::string dir = std::string(VELKOR_SOURCE_DIR) + "/fuzz/corpus/" + c.name;
  std::vector<std::string> names = corpus_files(dir);
  // Without this, a missing directory would pass with nothing replayed.
  ASSERT_FALSE(names.empty()) << "no seeds in " << dir;
  for (const std::string& name : names) {
    std::string bytes = read_file(dir + "/" + name);
    // A body reports failure as non-empty text; EXPECT lets the remaining seeds run after one
    // fails.
    EXPECT_EQ(c.body(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     bytes.size()),
              "")
        << c.name << " seed " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(targets, fuzz_corpus, ::testing::ValuesIn(k_corpora),
                         [](const ::testing::TestParamInfo<corpus>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
