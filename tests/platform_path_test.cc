/*
 * Checks how host paths are split, completed, cut and joined under POSIX rules, and how a base
 * name is taken from a DOS-style name that may hold double-byte characters. Tables of inputs and
 * expected results drive most tests, and two tests add pseudo-random byte strings. The host path
 * functions are also held against each other: joining a split path must give the path back when it
 * has a file component, and the offsets from cut_host_path must mark the same parts that
 * split_host_path returns. The DOS name functions follow different rules, where a backslash
 * separates and a leading drive letter is dropped, so they have a table of their own.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace {

// A file argument completed the way log file names are: a missing name
// becomes "*", a missing extension ".LOG".
std::string complete_log_name(const std::string& argument) {
  path_parts parts = split_host_path(argument);
  if ((parts.flags & k_path_name) == 0) parts.name = "*";
  // A lone trailing dot counts as an extension, so "JUNE." stays as it is. "..." also stays, being
  // the name ".." with the extension ".".
  if ((parts.flags & k_path_extension) == 0) parts.ext = ".LOG";
  return join_host_path(parts);
}

struct log_name_case {
  const char* argument;
  const char* log_name;
};

// The argument table of the command line as it reads under POSIX: "/" is the
// only separator, "D:" and "\" are ordinary text.
const log_name_case k_log_name_cases[] = {
    {"JUNE", "JUNE.LOG"},
    {"JUNE.TXT", "JUNE.TXT"},
    {"JUNE.", "JUNE."},
    {"*", "*.LOG"},
    {"*.TXT", "*.TXT"},
    {"D:", "D:.LOG"},
    {"D:\\BBS\\", "D:\\BBS\\.LOG"},
    {"D:\\BBS", "D:\\BBS.LOG"},
    {".TXT", "*.TXT"},
    {"LOGS/.", "LOGS/./*.LOG"},
    {"LOG.OLD/JUNE", "LOG.OLD/JUNE.LOG"},
    {"", "*.LOG"},
    {".", "./*.LOG"},
    {"..", "../*.LOG"},
    {"a/..", "a/../*.LOG"},
    {"dir/", "dir/*.LOG"},
    {"/", "/*.LOG"},
    {"/var/log/june", "/var/log/june.LOG"},
    {"a/../b", "a/../b.LOG"},
    {"...", "..."},
    {"a//b", "a//b.LOG"},
    {"j\xC3\xBCne", "j\xC3\xBCne.LOG"},
    {"\xE3\x83\xAD\xE3\x82\xB0/\xE6\x97\xA5\xE8\xA8\x98",
     "\xE3\x83\xAD\xE3\x82\xB0/\xE6\x97\xA5\xE8\xA8\x98.LOG"},
    {"\xE6\x97\xA5.\xE8\xA8\x98", "\xE6\x97\xA5.\xE8\xA8\x98"},
    {"\xE6\x97\xA5.d/x", "\xE6\x97\xA5.d/x.LOG"},
};

TEST(LogNameCompletion, ReadsAsTheArgumentTableUnderPosix) {
  for (const log_name_case& c : k_log_name_cases) {
    // The left side is a std::string, so the two are compared by content and not by address.
    EXPECT_EQ(complete_log_name(c.argument), c.log_name)
        << "argument \"" << c.argument << "\"";
  }
}

// One path with the parts and the exact set of presence bits its split must give.
struct split_case {
  const char* path;
  const char* dir;
  const char* name;
  const char* ext;
  unsigned flags;
};

// Short names keep the table readable.
constexpr unsigned k_w = k_path_wildcards;
constexpr unsigned k_e = k_path_extension;
constexpr unsigned k_n = k_path_name;
constexpr unsigned k_d = k_path_directory;

const split_case k_split_cases[] = {
    {"", "", "", "", 0},
    {"JUNE", "", "JUNE", "", k_n},
    {"JUNE.", "", "JUNE", ".", k_n | k_e},
    {".TXT", "", "", ".TXT", k_e},
    {"a.b.c", "", "a.b", ".c", k_n | k_e},
    {"*.TXT", "", "*", ".TXT", k_w | k_n | k_e},
    {"x.?", "", "x", ".?", k_w | k_n | k_e},
    {"a*/b", "a*/", "b", "", k_d | k_n},
    {".", ".", "", "", k_d},
    {"..", "..", "", "", k_d},
    {"LOGS/.", "LOGS/.", "", "", k_d},
    {"a/..", "a/..", "", "", k_d},
    {"a/...", "a/", "..", ".", k_d | k_n | k_e},
    {"a/.x", "a/", "", ".x", k_d | k_e},
    {"dir/", "dir/", "", "", k_d},
    {"LOG.OLD/JUNE", "LOG.OLD/", "JUNE", "", k_d | k_n},
    {"D:JUNE", "", "D:JUNE", "", k_n},
    {"a\\b.c", "", "a\\b", ".c", k_n | k_e},
    {"/", "/", "", "", k_d},
};

TEST(SplitHostPath, PartsAndPresenceBits) {
  for (const split_case& c : k_split_cases) {
    path_parts parts = split_host_path(c.path);
    // The drive stays empty in each row, even for "D:JUNE", whose colon belongs to the name.
    EXPECT_EQ(parts.drive, "") << c.path;
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
    // The flags are compared as a whole, so a bit too many fails just as a missing one does.
    EXPECT_EQ(parts.flags, c.flags) << c.path;
  }
}

// Each part is at least 300 characters long, so a split through shorter fixed-size buffers would
// show up as a truncated part.
TEST(SplitHostPath, CutsNothingFromLongParts) {
  std::string dir(300, 'd');
  std::string name(300, 'n');
  std::string ext = "." + std::string(300, 'e');
  path_parts parts = split_host_path(dir + "/" + name + ext);
  EXPECT_EQ(parts.dir, dir + "/");
  EXPECT_EQ(parts.name, name);
  EXPECT_EQ(parts.ext, ext);
}

// Paths that end in "." or ".." are left out because they do not come back unchanged: "." splits
// into a directory without a slash, and the join then gives "./".
TEST(SplitHostPath, JoinGivesBackEveryPathWithAFileComponent) {
  const char* const paths[] = {"JUNE",      "JUNE.",
                               ".TXT",      "a/b.c",
                               "a.b/c.d.e", "/x",
                               "dir/*.LOG", "./*.LOG",
                               "a//b",      "\xC3\xA9/\xC3\xA9.\xC3\xA9",
                               "D:\\BBS\\x"};
  for (const char* path : paths) {
    EXPECT_EQ(join_host_path(split_host_path(path)), path);
  }
}

// The flags are 0 in each row, so the join has to work from the strings alone, whatever the
// presence bits say.
struct join_case {
  path_parts parts;
  const char* path;
};

// An empty directory gets no slash, not even after a drive, so "D:" with "A" and "B" gives
// "D:A.B". A directory with no file after it still gets its slash: "d" becomes "d/".
TEST(JoinHostPath, AddsOnlyMissingSeparatorAndDot) {
  const join_case cases[] = {
      {{"", "", "A", "", 0}, "A"},        {{"", "", "A", "B", 0}, "A.B"},
      {{"", "", "A", ".B", 0}, "A.B"},    {{"", "d", "A", "", 0}, "d/A"},
      {{"", "d/", "A", "", 0}, "d/A"},    {{"", "d", "", "", 0}, "d/"},
      {{"", "", "", ".LOG", 0}, ".LOG"},  {{"D:", "", "A", "B", 0}, "D:A.B"},
      {{"D:", "d", "A", "", 0}, "D:d/A"}, {{"", "", "", "", 0}, ""},
  };
  for (const join_case& c : cases) {
    EXPECT_EQ(join_host_path(c.parts), c.path);
  }
}

struct base_name_case {
  const char* announced;
  const char* base;
};

// Both "/" and "\" separate here, and the last dot after the last separator ends the base:
// "a/b\c.d.e" leaves "c.d.e" and then "c.d". Bytes must be paired from the left to tell a
// separator from a second byte. In 95 81 5C the first two form a character, so the 5C separates.
const base_name_case k_base_name_cases[] = {
    {"DEMO.LZH", "DEMO"},
    {"SUB\\DEMO.LZH", "DEMO"},
    {"D:\\DEMO.LZH", "DEMO"},
    {"D:DEMO.LZH", "DEMO"},
    {"d:DEMO.LZH", "DEMO"},
    {"a/b\\c.d.e", "c.d"},
    {"NOEXT", "NOEXT"},
    {"LONGFILENAME.TXT", "LONGFILENAME"},
    {"..\\..\\X.LZH", "X"},
    {"DIR.X\\NOEXT", "NOEXT"},
    {"DIR\\", ""},
    {".LZH", ""},
    {"DEMO.", "DEMO"},
    // Only a letter at the very start is a drive.
    {"1:X.LZH", "1:X"},
    {"A\\B:C.LZH", "B:C"},
    // A double-byte character whose second byte is "\".
    {"\x95\x5C.LZH", "\x95\x5C"},
    {"SUB\\\x95\x5C\x95\x5C.LZH", "\x95\x5C\x95\x5C"},
    {"\x95\x5C\\X.LZH", "X"},
    // "." and "/" are never second bytes: read on their own.
    {"\x95.A.LZH", "\x95.A"},
    {"\x95/X.LZH", "X"},
    // A second byte that could lead is taken as a second byte.
    {"\x95\x81\x5CX.LZH", "X"},
    {"\xFC\xFC.A", "\xFC\xFC"},
    // Single-byte kana and 0x80 never lead.
    {"\xA0\x5CX.LZH", "X"},
    {"\x80\x5CX.LZH", "X"},
    {"\xFD\x5CX.LZH", "X"},
    // A lead byte at the end stands alone.
    {"AB\x95", "AB\x95"},
};

TEST(DosBaseName, TakesTheLastComponentUpToItsLastDot) {
  for (const base_name_case& c : k_base_name_cases) {
    EXPECT_EQ(dos_base_name(c.announced), c.base)
        << "announced \"" << c.announced << "\"";
    // The view form is held to the same table, so the two functions cannot drift apart.
    EXPECT_EQ(dos_base_view(c.announced), c.base)
        << "announced \"" << c.announced << "\"";
  }
}

// A base never holds a '/', so a temporary name made of it always lies in
// the current directory, where the writers make its file.
TEST(DosBaseName, NeverHoldsASlash) {
  // An array of single characters has no closing NUL, so sizeof counts just the listed bytes. '\\'
  // and '\x5C' are the same byte, which makes a backslash twice as likely as the others.
  const char k_bytes[] = {'a',    '.',    '/',    '\\',  ':',
                          '\x95', '\x5C', '\x81', '\xFC'};
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 rng(11u);
  for (int round = 0; round < 20000; ++round) {
    std::string announced;
    const auto size = rng() % 9;
    for (unsigned i = 0; i < size; ++i) {
      announced += k_bytes[rng() % sizeof k_bytes];
    }
    const std::string_view base = dos_base_view(announced);
    ASSERT_EQ(base.find('/'), std::string_view::npos) << announced;
  }
}

// cut_host_path must cut where split_host_path does, and the stem it gives
// with any extension must be what join_host_path makes of the parts.
void expect_cuts_agree(const std::string& path) {
  // The checks below run in a helper called from loops, so the trace is what ties a failure to its
  // path.
  SCOPED_TRACE("path \"" + path + "\"");
  const path_parts parts = split_host_path(path);
  const host_path_cuts cuts = cut_host_path(path);
  // These two come first because the substr calls rely on them: a start beyond the end throws, and
  // name_end below drive would make the unsigned length wrap.
  ASSERT_LE(cuts.drive, cuts.name_end);
  ASSERT_LE(cuts.name_end, path.size());
  EXPECT_EQ(path.substr(0, cuts.drive), parts.drive);
  // The cuts do not mark where the directory ends, so directory and name are compared as one
  // piece. For "dir/X.%00" name_end is 5 and the piece is "dir/X".
  EXPECT_EQ(path.substr(cuts.drive, cuts.name_end - cuts.drive),
            parts.dir + parts.name);
  EXPECT_EQ(path.substr(cuts.name_end), parts.ext);
  for (const char* ext : {".ISH", ".I07", ".%99", ".", ""}) {
    // Only the extension is replaced. The copied flags still describe the original path, which
    // does no harm as the join goes by the strings.
    path_parts with = parts;
    with.ext = ext;
    std::string stem = path.substr(0, cuts.name_end);
    // A separator of 0 means that none has to be added. "a/.." needs one, since its directory has
    // no closing slash: with ".ISH" the result is "a/../.ISH".
    if (cuts.separator != 0) stem += cuts.separator;
    EXPECT_EQ(stem + ext, join_host_path(with)) << "ext " << ext;
  }
}

TEST(CutHostPath, CutsWhereTheSplitCuts) {
  const char* const k_paths[] = {"",
                                 ".",
                                 "..",
                                 "/",
                                 "./",
                                 "../",
                                 "a/.",
                                 "a/..",
                                 "a/b/..",
                                 "/..",
                                 "X.%00",
                                 "X.ISH",
                                 ".%00",
                                 "X",
                                 "X.",
                                 "dir/X.%00",
                                 "dir.d/X",
                                 "dir.d/",
                                 "a.b.c",
                                 "/abs/X.%07",
                                 "C:X.%00",
                                 "C:\\X.%00",
                                 "C:.",
                                 "a\\b.c",
                                 "\x95\x5C.%00",
                                 "\x95/X.%00",
                                 "*.%??",
                                 "X..",
                                 "LONGFILENAME.%99"};
  for (const char* path : k_paths) expect_cuts_agree(path);
  // Generated paths of the bytes that matter to cutting.
  const char k_bytes[] = {'a', 'B', '.',    '/',    '\\',   ':',
                          '*', 'C', '\x95', '\x5C', '\x81', '%'};
  std::mt19937 rng(7u);
  for (int round = 0; round < 20000; ++round) {
    std::string path;
    // Lengths run from 0 to 8, so the empty path turns up here too.
    const auto size = rng() % 9;
    for (unsigned i = 0; i < size; ++i) path += k_bytes[rng() % sizeof k_bytes];
    expect_cuts_agree(path);
    // An ASSERT in the helper returns only from the helper, so the loop has to stop itself, or one
    // fault could be reported thousands of times.
    if (HasFailure()) return;
  }
}

}  // namespace
