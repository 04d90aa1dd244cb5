// The command line of velkor.exe under wine64, with Windows paths: both
// separators, drive letters, matching and ordering without regard to case,
// double-byte names. Every line it writes ends in CR LF.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "wine_run.h"

namespace {

// Runs the program on small throwaway directory trees and compares its exit status and both output
// streams, byte for byte, with what is expected. A table of cases drives one parameterized test,
// which builds the tree, runs the arguments through a scratch object and checks the result. Two
// further tests stand apart because they need more than plain files: a log that exists but cannot
// be opened, and a run under a Japanese locale. Directories have to be made before the files
// inside them, and a fresh scratch for each case keeps one tree from matching another's arguments.
const std::string k_unknown = k_usage + crlf("Unknown option switch\n");
// The comparison is exact, so the spelling here is part of the expected output. Only the message
// goes through crlf: it puts a CR before each LF, so text that already ends in CR LF would come
// out as CR CR LF.
const std::string k_illegal = k_usage + crlf("Illigal input file name\n");

struct cli_case {
  const char* what;
  std::vector<std::string> files;    // plain files to create ("SUB/A.LOG")
  std::vector<std::string> subdirs;  // directories to create, first
  std::vector<std::string> args;     // "{C}" stands for C:\...\scratch
  int status;
  std::string out;
  std::string err;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of cli_case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const cli_case& c, std::ostream* os) { *os << c.what; }

class wine_cli : public testing::TestWithParam<cli_case> {};

TEST_P(wine_cli, prints_and_exits_as_expected) {
  const cli_case& c = GetParam();
  scratch s;
  // Directories come first because writing a file does not create its parent: "SUB/a.log" fails
  // unless SUB is there. A failed assertion inside these helpers leaves only the helper, and the
  // test goes on to the run.
  for (const std::string& d : c.subdirs) s.subdir(d);
  for (const std::string& f : c.files) s.file(f);
  // The program starts inside the scratch directory, so relative arguments such as "SUB/a" and
  // "C:A" are resolved there.
  run_result r = s.run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// The log is lower case on disk, so an argument such as "sub\A" has to match both directory and
// file without regard to case. Cases that use this list also need k_sub.
const std::vector<std::string> k_sub_log{"SUB/a.log"};
const std::vector<std::string> k_sub{"SUB"};

// Failing cases expect status 1, nothing on standard output and no banner; passing ones expect the
// banner on standard error. Arguments are judged from left to right and the first bad one decides:
// {"NOPE", "-?"} reports the missing file and not the help, while {"A", "-x"} gets past A and
// fails on the switch.
INSTANTIATE_TEST_SUITE_P(
    command_line, wine_cli,
    testing::Values(
        cli_case{"no arguments", {}, {}, {}, 1, "", k_help},
        cli_case{"dash help", {}, {}, {"-help"}, 1, "", k_help},
        cli_case{"slash H and more", {}, {}, {"/Hx"}, 1, "", k_help},
        cli_case{"dash question", {}, {}, {"-?"}, 1, "", k_help},
        cli_case{"dash alone", {}, {}, {"-"}, 1, "", k_unknown},
        cli_case{"slash x", {}, {}, {"/x"}, 1, "", k_unknown},
        cli_case{"switch after valid files",
                 {"A.LOG"},
                 {},
                 {"A", "-x"},
                 1,
                 "",
                 k_unknown},
        cli_case{"missing file before help",
                 {},
                 {},
                 {"NOPE", "-?"},
                 1,
                 "",
                 k_not_found},
        cli_case{"nothing matches", {"A.TXT"}, {}, {"A"}, 1, "", k_not_found},
        cli_case{"second argument fails",
                 {"A.LOG"},
                 {},
                 {"A", "B"},
                 1,
                 "",
                 k_not_found},
        cli_case{"directory named like the log",
                 {},
                 {"JUNE.LOG"},
                 {"JUNE"},
                 1,
                 "",
                 k_illegal},
        // Names compare without regard to case first: "a.LOG" comes before
        // "B.LOG", although "B" < "a" in byte order.
        cli_case{"first entry in case-blind order a directory",
                 {"B.LOG"},
                 {"a.LOG"},
                 {"*"},
                 1,
                 "",
                 k_illegal},
        cli_case{"first entry a file, directories passed over",
                 {"a.LOG"},
                 {"B.LOG"},
                 {"*"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"default extension and case folding",
                 {"june.log"},
                 {},
                 {"JUNE"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"wildcards without regard to case",
                 {"June.Log"},
                 {},
                 {"j?NE.lOg"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"extension alone",
                 {"x.TXT"},
                 {},
                 {".TXT"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{
            "empty argument", {"A.LOG"}, {}, {""}, 0, k_nothing_new, k_banner},
        cli_case{"dot names the current directory",
                 {"A.LOG"},
                 {},
                 {"."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"hidden file found",
                 {".secret.LOG"},
                 {},
                 {"*"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"backslash and a directory in other case",
                 k_sub_log,
                 k_sub,
                 {"sub\\A"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"forward slash",
                 k_sub_log,
                 k_sub,
                 {"SUB/a"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"closing backslash",
                 k_sub_log,
                 k_sub,
                 {"SUB\\"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"dot after a backslash",
                 k_sub_log,
                 k_sub,
                 {"sub\\."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"dot dot after a backslash",
                 {"SUB/x.txt", "A.LOG"},
                 k_sub,
                 {"SUB\\.."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"directory without a closing separator",
                 k_sub_log,
                 k_sub,
                 {"SUB"},
                 1,
                 "",
                 k_not_found},
        cli_case{"drive with a relative path",
                 {"A.LOG"},
                 {},
                 {"C:A"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{
            "drive alone", {"A.LOG"}, {}, {"c:"}, 0, k_nothing_new, k_banner},
        cli_case{"absolute path with a drive",
                 k_sub_log,
                 k_sub,
                 {"{C}\\SUB\\A"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"drive and both separators",
                 k_sub_log,
                 k_sub,
                 {"{C}/sub\\A.LOG"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"drive that is not there",
                 {"A.LOG"},
                 {},
                 {"Q:\\A"},
                 1,
                 "",
                 k_not_found}),
    [](const testing::TestParamInfo<cli_case>& param_info) {
      // gtest takes only letters, digits and underscores in a test name, and names must be unique:
      // "no arguments" becomes "no_arguments". Two descriptions that differ only in punctuation
      // would collide.
      std::string name;
      for (const char* p = param_info.param.what; *p != '\0'; ++p) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      }
      return name;
    });

// The table's suite is registered as command_line/wine_cli, so this plain TEST can use the name
// wine_cli without mixing fixtures in one suite.
TEST(wine_cli, unopenable_log_is_named_as_the_argument_spells_it) {
  scratch s;
  s.subdir("SUB");
  // This binds a Unix socket at the path: the directory lists the name, but opening it fails. SUB
  // must already exist for the bind to succeed.
  s.unopenable("SUB/S.LOG");
  run_result r = s.run({"sub\\S"});
  EXPECT_EQ(r.status, 1);
  // "Scan" has no line end, as the failure comes after the program has begun that line; the
  // message on the other stream therefore opens with a line break.
  EXPECT_EQ(r.out, "Scan");
  // The path keeps the lower-case "sub" and the backslash of the argument, although the directory
  // is SUB on disk, with the default extension added.
  EXPECT_EQ(r.err, k_banner + crlf("\nCan't open input file (sub\\S.LOG)\n"));
}

// With the Japanese code page, arguments and file names reach the program
// in Shift JIS, and the second byte of U+8868 is "\": it must not
// separate, or the argument would name a directory and match every file in
// it. (The host names are UTF-8; wine converts them.)
TEST(wine_cli, double_byte_names_keep_their_second_byte) {
  // Without the locale the run would not use the Japanese code page, and the second-byte question
  // would not arise.
  if (!have_japanese_locale()) {
    GTEST_SKIP() << "no ja_JP.UTF-8 locale was made";
  }
  // U+8868 in UTF-8; in Shift JIS it is 0x95 0x5C, and 0x5C is the backslash.
  const std::string hyo = "\xE8\xA1\xA8";
  struct double_byte_case {
    std::string file;
    std::string arg;
    bool found;
  };
  // The rows come in pairs, at the top level and inside the directory. The first of a pair has the
  // exact name plus ".LOG" and must be found; the second has an extra "A" and must not be, which
  // would show up a match on every file or on a mere prefix.
  const double_byte_case cases[] = {
      {hyo + ".LOG", hyo, true},
      {hyo + "A.LOG", hyo, false},
      {hyo + "/" + hyo + ".LOG", hyo + "\\" + hyo, true},
      {hyo + "/" + hyo + "A.LOG", hyo + "\\" + hyo, false},
  };
  for (const double_byte_case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new scratch per row is needed: the log of the first row, left in place, would make the
    // second row's argument match.
    scratch s;
    // Made for the top-level rows too, so that the bare argument has a directory of the same name
    // beside the log and must still lead to the log.
    s.subdir(hyo);
    s.file(c.file);
    run_result r = s.run({c.arg}, "ja_JP.UTF-8");
    EXPECT_EQ(r.status, c.found ? 0 : 1);
    EXPECT_EQ(r.out, c.found ? k_nothing_new : "");
    EXPECT_EQ(r.err, c.found ? k_banner : k_not_found);
  }
}

}  // namespace
