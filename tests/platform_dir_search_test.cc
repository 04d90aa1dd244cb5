/*
 * Checks name matching, directory flags, existence tests and free-number lookup against real
 * entries on disk. A test makes its files, directories and links by relative name, runs a search
 * from there, and compares the names found in exact order, so sorting and duplicates are checked
 * along with matching. Where fixed cases are too few, seeded random names are compared with a
 * plain reference: a recursive matcher, lstat, or a loop over the numbers. The directory index and
 * the injected faults are state outside the test objects, so tests that turn them on also turn
 * them off.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_index.h"
#include "platform/dir_search.h"
#include "platform/fault.h"
#include "platform/output_file.h"
#include "support/temp_dir.h"

namespace {

using dir_search_test = temp_dir_test;

void make_files(const std::vector<std::string>& names) {
  for (const std::string& name : names) write_file(name, "x");
}

// ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the
// calling test is marked failed but runs on.
void make_dir(const std::string& name) {
  ASSERT_EQ(mkdir(name.c_str(), 0777), 0) << name;
}

// The target is stored as text and not looked up, which is how the tests get dangling links.
void make_link(const std::string& target, const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
}

std::vector<std::string> names_of(const std::vector<dir_entry>& entries) {
  std::vector<std::string> names;
  for (const dir_entry& entry : entries) names.push_back(entry.name);
  return names;
}

using names = std::vector<std::string>;

TEST_F(dir_search_test, ReportsInStrcmpOrder) {
  // Bytes compare as unsigned: capitals, then "_" (0x5F), small letters, "~" (0x7E), 0x7F, and
  // 0xC3 last. Compared as signed chars, the 0xC3 name would come first.
  make_files({"b", "B", "a", "A", "_", "Z", "\xC3\xA9", "\x7F", "~", "0"});
  EXPECT_EQ(names_of(search_dir("*")), (names{"0", "A", "B", "Z", "_", "a", "b",
                                              "~", "\x7F", "\xC3\xA9"}));
}

// The names in found must be listed in byte order, since they are compared as a sequence, not as a
// set.
struct match_case {
  const char* pattern;
  names found;
};

TEST_F(dir_search_test, MatchesTheLastComponent) {
  make_files({"june.log", "JULY.LOG", "Sep.Log", "aug.txt", ".log", "log", "a",
              "ab", "abc", "axxb", "abx", "\xC3\xA9", "\xC3\x89.log", ".hidden",
              "x.%00", "a.b.c"});
  const match_case cases[] = {
      {"*.LOG", {".log", "JULY.LOG", "Sep.Log", "june.log", "\xC3\x89.log"}},
      {"JUNE.LOG", {"june.log"}},
      {"june.log", {"june.log"}},
      // Only ASCII letters fold: E-acute in upper case is another name.
      {"\xC3\xA9.LOG", {}},
      {"?", {"a"}},
      // "?" is one byte, not one character.
      {"??", {"ab", "\xC3\xA9"}},
      {"a*b", {"ab", "axxb"}},
      {"a*", {"a", "a.b.c", "ab", "abc", "abx", "aug.txt", "axxb"}},
      {"*.*.*", {"a.b.c"}},
      {"**b**", {"a.b.c", "ab", "abc", "abx", "axxb"}},
      {"*.", {}},
      {".*", {".hidden", ".log"}},
      {"*.%??", {"x.%00"}},
      {"nothing*", {}},
      {"", {}},
  };
  for (const match_case& c : cases) {
    EXPECT_EQ(names_of(search_dir(c.pattern)), c.found)
        << "pattern \"" << c.pattern << "\"";
  }
}

TEST_F(dir_search_test, ManyStarsOnLongNamesStillMatchCorrectly) {
  // With the "b" added the name is 241 bytes, within the usual limit of 255 for one name.
  std::string long_name(240, 'a');
  make_files({long_name, long_name + "b"});
  std::string no_match;
  // Sixty "*a" against 240 letters can be placed in a vast number of ways. A matcher that tried
  // them all before giving up on the final "c" would not finish.
  for (int i = 0; i < 60; ++i) no_match += "*a";
  // Copied before "*c" is appended below, so the two patterns share the sixty pairs and differ
  // only in their last letter.
  std::string with_b = no_match + "*b";
  no_match += "*c";
  EXPECT_EQ(names_of(search_dir(no_match)), names{});
  EXPECT_EQ(names_of(search_dir(with_b)), names{long_name + "b"});
}

// The matching rule as written: "*" any run, "?" one byte, ASCII letters
// folded, tried every way.
bool literal_match(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    // The bound includes name.size(), where the star takes the whole name and an empty rest is
    // left. For "*g" and "log", skips 0 and 1 fail, and skip 2 leaves "g" against "g", which
    // matches.
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (literal_match(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  // Must come after the star, which can match an empty name, and before name[0] is read below.
  if (name.empty()) return false;
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (pattern[0] != '?' && fold(pattern[0]) != fold(name[0])) return false;
  return literal_match(pattern.substr(1), name.substr(1));
}

TEST_F(dir_search_test, GeneratedNamesMatchAsTheLiteralRuleMatches) {
  // There is no "/" here, so a generated text is always a single path component. Both cases of l,
  // o and g occur, so names differing only in case can lie side by side.
  const std::string alphabet = "lLoOgG.%*?x";
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> length(1, 8);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  auto text = [&](bool wild) {
    std::string t;
    for (std::size_t n = length(random); n > 0; --n) {
      char c = alphabet[pick(random)];
      // Names get no wildcard characters, and neither do the tails appended to "*" below, so those
      // patterns have just the leading star.
      if (!wild && (c == '*' || c == '?')) c = 'x';
      t += c;
    }
    return t;
  };
  names all;
  for (int i = 0; i < 300; ++i) {
    std::string name = text(false);
    // These two entries exist in every directory and cannot be written as files.
    if (name != "." && name != "..") all.push_back(name);
  }
  std::sort(all.begin(), all.end());
  // unique drops only neighbours that are equal, so the sort has to come first. A name left in
  // twice would be expected twice but exist once on disk. The sorted order also carries over to
  // the expected lists below.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  make_files(all);
  // The star and a plain tail, as log patterns mostly are, and any other.
  std::vector<std::string> patterns = {"*", "*.LOG", "*g", "*.%", "*X.x"};
  for (int i = 0; i < 60; ++i) patterns.push_back("*" + text(false));
  for (int i = 0; i < 60; ++i) patterns.push_back(text(true));
  for (const std::string& pattern : patterns) {
    names expected;
    for (const std::string& name : all) {
      if (literal_match(pattern, name)) expected.push_back(name);
    }
    EXPECT_EQ(names_of(search_dir(pattern)), expected) << pattern;
  }
}

TEST_F(dir_search_test, NeverReportsDotAndDotDot) {
  make_files({"f"});
  EXPECT_EQ(names_of(search_dir("*")), names{"f"});
  EXPECT_EQ(names_of(search_dir(".*")), names{});
  EXPECT_EQ(names_of(search_dir(".")), names{});
  EXPECT_EQ(names_of(search_dir("..")), names{});
  EXPECT_EQ(names_of(search_dir("?")), names{"f"});
  EXPECT_EQ(names_of(search_dir("??")), names{});
}

TEST_F(dir_search_test, FlagsDirectoriesAndLinksToThem) {
  make_files({"f.log"});
  make_dir("d.log");
  make_link("d.log", "dirlink.log");
  make_link("f.log", "filelink.log");
  make_link("nowhere", "dangling.log");
  make_dir("hidden.d");
  // Links to a directory whose own name does not fit "*.log", so the flag has to come from
  // following the link.
  make_link("hidden.d", "chain.log");
  std::vector<dir_entry> found = search_dir("*.log");
  // Stops the test if the count is wrong, which keeps the loop below inside the six expected
  // values.
  ASSERT_EQ(names_of(found), (names{"chain.log", "d.log", "dangling.log",
                                    "dirlink.log", "f.log", "filelink.log"}));
  const unsigned expected[] = {
      k_attr_directory, k_attr_directory, 0, k_attr_directory, 0, 0};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].attrib, expected[i]) << found[i].name;
  }
}

TEST_F(dir_search_test, ListsTheDirectoryThePatternNames) {
  make_dir("sub");
  make_dir("sub/inner");
  make_files({"top.log", "x.log", "sub/A.LOG", "sub/b.log", "sub/c.txt",
              "sub/inner/deep.log"});
  // A directory x.log in sub beside a file x.log here: the attribute must
  // come from the entry in sub.
  make_dir("sub/x.log");
  std::vector<dir_entry> found = search_dir("sub/*.LOG");
  // Names come back without the "sub/" part. The assertion also makes sure that found[0] and
  // found[2] exist.
  ASSERT_EQ(names_of(found), (names{"A.LOG", "b.log", "x.log"}));
  EXPECT_EQ(found[0].attrib, 0u);
  EXPECT_EQ(found[2].attrib, k_attr_directory);

  EXPECT_EQ(names_of(search_dir("sub//*.log")),
            (names{"A.LOG", "b.log", "x.log"}));
  EXPECT_EQ(names_of(search_dir("./*.log")), (names{"top.log", "x.log"}));
  EXPECT_EQ(names_of(search_dir("sub/inner/*")), names{"deep.log"});
  EXPECT_EQ(names_of(search_dir("sub/../*.log")), (names{"top.log", "x.log"}));
  EXPECT_EQ(names_of(search_dir(dir_.path + "/sub/?.TXT")), names{"c.txt"});
  // "*" in a directory part is not a wildcard.
  EXPECT_EQ(names_of(search_dir("s*/*.log")), names{});
  EXPECT_EQ(names_of(search_dir("missing/*")), names{});
  EXPECT_EQ(names_of(search_dir("top.log/*")), names{});
  // Nothing follows the last slash, so the pattern is empty and matches no name.
  EXPECT_EQ(names_of(search_dir("sub/")), names{});
}

struct leftover_case {
  const char* name;
  bool fits;
};

TEST_F(dir_search_test, LeftoversFitStarDotPercentTwoMore) {
  // After ".%" may come zero, one or two bytes, digits or not: "X.%" and "Z.%-4" fit, "X.%123" has
  // three. Bytes count, not characters: E-acute alone fills both places, and "1" before it makes
  // three. The "%" must directly follow a dot, so "X%00" and "X.a%0" fail.
  const leftover_case cases[] = {
      {"X.%", true},     {"X.%7", true},    {"X.%42", true},
      {"a.b.%00", true}, {".%00", true},    {"Y.%A1", true},
      {"Z.%-4", true},   {"W.%%%", true},   {"V.%\xC3\xA9", true},
      {"X.%123", false}, {"X%00", false},   {"X.%0.txt", false},
      {"X.00", false},   {"X.%00.", false}, {"V.%1\xC3\xA9", false},
      {"X.%00x", false}, {"%00", false},    {"X.a%0", false},
  };
  names expected;
  for (const leftover_case& c : cases) {
    write_file(c.name, "x");
    if (c.fits) expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());
  make_dir("D.%01");
  make_link("D.%01", "L.%02");
  make_link("nowhere", "N.%03");
  expected.insert(expected.end(), {"D.%01", "L.%02", "N.%03"});
  // The table is not in byte order, but the search result is: ".%00" comes first and "a.b.%00"
  // last.
  std::sort(expected.begin(), expected.end());

  std::vector<dir_entry> found = search_leftovers();
  EXPECT_EQ(names_of(found), expected);
  for (const dir_entry& entry : found) {
    std::string name = entry.name;
    unsigned attrib = name == "D.%01" || name == "L.%02" ? k_attr_directory : 0;
    EXPECT_EQ(entry.attrib, attrib) << name;
  }
}

TEST_F(dir_search_test, LeftoversComeOnlyFromTheCurrentDirectory) {
  make_dir("sub");
  make_files({"sub/A.%00", "B.%00"});
  EXPECT_EQ(names_of(search_leftovers()), names{"B.%00"});
}

TEST_F(dir_search_test, EntryExistsForEveryKindOfEntry) {
  make_files({"file"});
  make_dir("dir");
  make_link("nowhere", "dangling");
  make_link("dir", "dirlink");
  EXPECT_TRUE(entry_exists("file"));
  EXPECT_TRUE(entry_exists("dir"));
  // The link itself is the entry. A check that followed it would look for "nowhere" and answer
  // false.
  EXPECT_TRUE(entry_exists("dangling"));
  EXPECT_TRUE(entry_exists("dirlink"));
  EXPECT_TRUE(entry_exists("dir/"));
  EXPECT_FALSE(entry_exists("missing"));
  EXPECT_FALSE(entry_exists("FILE"));  // a case-sensitive file system here
  EXPECT_FALSE(entry_exists(""));
  EXPECT_FALSE(entry_exists("file/x"));
}

// Asks the system directly, without the index, so it can serve as the reference. lstat does not
// follow links, so a dangling one counts as existing; any lstat failure counts as absent.
bool exists_on_disk(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

// The index keeps its answers through the program's own creations, renames
// and deletions: many names, so that its table grows, and names dropped and
// made again, so that it clears them out; every answer as the system gives.
TEST_F(dir_search_test, IndexAnswersAsTheSystemThroughManyChanges) {
  std::vector<std::string> all;
  for (int base = 0; base < 90; ++base) {
    for (const char* ext : {".%00", ".%01", ".%17", ".ISH", ".I00", ".TXT"}) {
      all.push_back("N" + std::to_string(base) + ext);
    }
  }
  all.push_back("LONG_NAME_PAST_THE_SHORT_STRING_LENGTH.%00");
  // Differs from "N0.%00" only in case, so an index that folded letters would mix the two up.
  all.push_back("n0.%00");
  std::mt19937 rng(5u);
  for (const std::string& name : all) {
    // Written before the index begins, so it has to take these from the directory. From then on
    // names change only through the output file calls below.
    if (rng() % 4 == 0) write_file(name, "old");
  }
  begin_dir_index();
  for (int step = 0; step < 3000; ++step) {
    const std::string& a = all[rng() % all.size()];
    const std::string& b = all[rng() % all.size()];
    // Many of these calls are bound to fail: creating a taken name, removing a missing one,
    // renaming onto a taken one. Their results are ignored, because a failed call must leave the
    // index agreeing with the disk just as a successful one must.
    switch (rng() % 3) {
      case 0: {
        output_file out;
        if (create_output(&out, a.c_str())) close_output(&out);
        break;
      }
      case 1:
        remove_file(a.c_str());
        break;
      default:
        rename_no_replace(a.c_str(), b.c_str());
        break;
    }
    for (int k = 0; k < 4; ++k) {
      const std::string& c = all[rng() % all.size()];
      ASSERT_EQ(entry_exists(c), exists_on_disk(c)) << c << " step " << step;
    }
  }
  // The loop above samples four names a step; this pass checks all 542.
  for (const std::string& name : all) {
    EXPECT_EQ(entry_exists(name), exists_on_disk(name)) << name;
  }
  end_dir_index();
}

// Many bases, each with a few numbers taken: the listing's table grows
// past its first size, and the lowest free number of a base comes out as
// testing the numbers one by one finds it.
TEST_F(dir_search_test, FirstFreeNumberAsTestsInTurnFindIt) {
  std::mt19937 rng(9u);
  std::vector<std::string> bases;
  for (int base = 0; base < 400; ++base) {
    bases.push_back("B" + std::to_string(base));
    for (int n = 0; n < 100; ++n) {
      // Number n is taken with a chance of about (8 - n) / 24: a third for 0, one in 24 for 7, and
      // none from 8 up. Low numbers are thus often taken with gaps between them.
      if (rng() % 3 != 0 || n > static_cast<int>(rng() % 8)) continue;
      std::string name = bases.back() + (rng() % 2 == 0 ? ".%00" : ".I00");
      put_number(&name, n);
      write_file(name, "x");
    }
  }
  // With 99 taken, a search from 99 for this base finds nothing free and must give 100.
  write_file("B7.%99", "x");
  auto literal = [](std::string path, int from) {
    for (int n = from; n <= 99; ++n) {
      put_number(&path, n);
      if (!exists_on_disk(path)) return n;
    }
    return 100;
  };
  // The same answers are required from the directory itself and from the index.
  for (bool indexed : {false, true}) {
    if (indexed) begin_dir_index();
    for (const std::string& base : bases) {
      for (const char* ext : {".%00", ".I00"}) {
        for (int from : {0, 1, 3, 99, 100}) {
          std::string path = base + ext;
          const int expected = literal(path, from);
          EXPECT_EQ(first_free_number(&path, from), expected)
              << base << ext << " from " << from;
          std::string named = base + ext;
          // The call also rewrites the path to the number it found. When none is free it returns
          // 100 but leaves 99 in the path, even when started from 100.
          put_number(&named, expected <= 99 ? expected : 99);
          EXPECT_EQ(path, named);
        }
      }
    }
    if (indexed) end_dir_index();
  }
}

TEST_F(dir_search_test, InjectedListingFailureFindsNothing) {
  make_files({"a.log", "b.%00"});
  reset_faults();
  // Counted from here, the second listing fails: the first search succeeds, the first leftover
  // search comes back empty, and the next one works again. The failed call counts too, hence 3
  // below.
  set_fault(fault_op::list, 2);
  EXPECT_EQ(names_of(search_dir("*.log")), names{"a.log"});
  EXPECT_EQ(names_of(search_leftovers()), names{});
  EXPECT_EQ(names_of(search_leftovers()), names{"b.%00"});
  EXPECT_EQ(fault_calls(fault_op::list), 3);
  reset_faults();
}

TEST_F(dir_search_test, UnreadableDirectoryFindsNothing) {
  // Permission bits do not stop root, so the search would find the file.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  make_dir("closed");
  make_files({"closed/a.log"});
  ASSERT_EQ(chmod("closed", 0), 0);
  EXPECT_EQ(names_of(search_dir("closed/*")), names{});
  // Under mode 0 the directory's contents could not be listed or deleted afterwards.
  ASSERT_EQ(chmod("closed", 0777), 0);
}

}  // namespace
