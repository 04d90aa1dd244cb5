// Includes point down the layers that CONTRIBUTING.md sets out: report/ and
// driver/ over extract/ over analysis/ over scan/ over platform/. report/
// takes driver/'s command line and nothing else of it, nothing outside
// report/ includes report/, and no two pairs of .h and .cc include each
// other.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// From the top down; a file may include its own folder and those ranked
// below it.
struct layer {
  const char* folder;
  int rank;
};
const layer k_layers[] = {{"report", 4},   {"driver", 4}, {"extract", 3},
                          {"analysis", 2}, {"scan", 1},   {"platform", 0}};

// What report/ may take from driver/.
constexpr std::string_view k_report_takes = "driver/command_line.h";

int rank_of(std::string_view folder) {
  for (const layer& l : k_layers) {
    if (folder == l.folder) return l.rank;
  }
  return -1;
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.find('/');
  return slash == std::string_view::npos ? std::string_view{}
                                         : path.substr(0, slash);
}

// Empty when a file in folder from may include path, else why it may not.
std::string include_refusal(std::string_view from, std::string_view path) {
  const std::string_view to = folder_of(path);
  if (rank_of(to) < 0) return "names no folder of the layers";
  if (to == from) return {};
  if (to == "report") return "nothing outside report/ includes report/";
  if (from == "report" && to == "driver") {
    if (path == k_report_takes) return {};
    return "report/ takes " + std::string(k_report_takes) + " alone";
  }
  if (rank_of(to) >= rank_of(from)) {
    return "points up: " + std::string(from) + "/ may not include " +
           std::string(to) + "/";
  }
  return {};
}

TEST(include_layers, the_rule_refuses_what_points_up_or_sideways) {
  const struct {
    const char* from;
    const char* path;
    bool allowed;
  } cases[] = {
      {"platform", "platform/fault.h", true},
      {"platform", "scan/line_reader.h", false},
      {"scan", "platform/input_file.h", true},
      {"scan", "analysis/fragment.h", false},
      {"analysis", "scan/fragment_scanner.h", true},
      {"analysis", "driver/command_line.h", false},
      {"extract", "analysis/fragment.h", true},
      {"extract", "driver/run.h", false},
      {"driver", "extract/extract.h", true},
      {"driver", "report/survey.h", false},
      {"report", "driver/command_line.h", true},
      {"report", "driver/run.h", false},
      {"report", "report/model.h", true},
      {"analysis", "support/temp_dir.h", false},
      {"driver", "run.h", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(include_refusal(c.from, c.path).empty(), c.allowed)
        << c.from << "/ including " << c.path;
  }
}

// One #include "..." of a source file.
struct include_line {
  std::string file;  // relative to the source folder
  int line = 0;
  std::string path;  // as written between the quotes
};

std::string where(const include_line& inc) {
  return inc.file + ":" + std::to_string(inc.line) + ": #include \"" +
         inc.path + "\"";
}

// Every quoted include of every .h and .cc under the layer folders.
std::vector<include_line> read_includes(std::set<std::string>* files) {
  const fs::path root = VELKOR_SOURCE_DIR;
  std::vector<include_line> includes;
  for (const layer& l : k_layers) {
    for (const fs::directory_entry& e :
         fs::recursive_directory_iterator(root / l.folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
      const std::string file =
          e.path().lexically_relative(root).generic_string();
      files->insert(file);
      std::ifstream in(e.path());
      std::string text;
      for (int number = 1; std::getline(in, text); ++number) {
        const std::size_t hash = text.find_first_not_of(" \t");
        if (hash == std::string::npos || text[hash] != '#') continue;
        const std::size_t word = text.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos ||
            text.compare(word, 7, "include") != 0) {
          continue;
        }
        // <...> names the system's headers and the libraries'.
        const std::size_t open = text.find_first_not_of(" \t", word + 7);
        if (open == std::string::npos || text[open] != '"') continue;
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos) continue;
        includes.push_back(include_line{
            file, number, text.substr(open + 1, close - open - 1)});
      }
    }
  }
  return includes;
}

std::string module_of(const std::string& file) {
  return file.substr(0, file.rfind('.'));
}

TEST(include_layers, every_include_points_down) {
  std::set<std::string> files;
  const std::vector<include_line> includes = read_includes(&files);
  // A tree that was not found would pass below without a look.
  ASSERT_TRUE(files.count("platform/console.h") != 0 &&
              files.count("report/main.cc") != 0)
      << "sources not found under " << VELKOR_SOURCE_DIR;
  for (const include_line& inc : includes) {
    const std::string why = include_refusal(folder_of(inc.file), inc.path);
    if (!why.empty()) ADD_FAILURE() << where(inc) << ": " << why;
  }
}

TEST(include_layers, no_two_pairs_include_each_other) {
  std::set<std::string> files;
  const std::vector<include_line> includes = read_includes(&files);
  // A header without a source of its own serves the source that includes
  // it; only pairs with a source are concepts that could lean on each
  // other.
  std::set<std::string> with_source;
  for (const std::string& f : files) {
    if (f.ends_with(".cc")) with_source.insert(module_of(f));
  }
  // Per pair, the first include of each other pair's header.
  std::map<std::string, std::map<std::string, include_line>> uses;
  for (const include_line& inc : includes) {
    const std::string from = module_of(inc.file);
    const std::string to = module_of(inc.path);
    if (from == to || with_source.count(from) == 0 ||
        with_source.count(to) == 0) {
      continue;
    }
    uses[from].emplace(to, inc);
  }
  for (const auto& [from, targets] : uses) {
    for (const auto& [to, inc] : targets) {
      if (from >= to) continue;
      auto back = uses.find(to);
      if (back == uses.end()) continue;
      auto found = back->second.find(from);
      if (found == back->second.end()) continue;
      ADD_FAILURE() << from << " and " << to
                    << " include each other: " << where(inc) << "; "
                    << where(found->second);
    }
  }
}

}  // namespace
