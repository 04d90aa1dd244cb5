// The command line and the console, through the real binary.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/velkor_run.h"

namespace {

// A run that gets as far as scanning leaves exactly this on standard error. Requests for help
// print it too, but the error cases below expect standard error without it.
const std::string k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";
const std::string k_usage = "Usage:VELKOR <in_file>[.log] [<in_file>] ...\n";
const std::string k_help =
    k_banner + k_usage + "\tin_file\tDownload log file\n";
// No dots follow Scan or Analyze because the test files hold no ish lines, and they are too short
// to earn a star.
const std::string k_nothing_new = "Scan\nAnalyze\nNo new ish file\n";

// The directory lives as long as the object, so it is removed even when a failed assertion returns
// early from a test.
struct scratch {
  std::string dir = make_scratch_dir();
  ~scratch() { remove_tree(dir); }
  void file(const std::string& name, const std::string& text = "hello\n") {
    write_file(dir + "/" + name, text);
  }
  void subdir(const std::string& name) {
    // A failed ASSERT returns from this helper alone. The failure is recorded, but the calling
    // test goes on.
    ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0);
  }
};

struct cli_case {
  // Also becomes the test's name, so it must stay unique after every character that is not a
  // letter or digit has turned into an underscore.
  const char* what;
  std::vector<std::string> files;    // plain files to create
  std::vector<std::string> subdirs;  // directories to create
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// cli_case. Failures then show the description instead of the raw bytes of the struct.
void PrintTo(const cli_case& c, std::ostream* os) { *os << c.what; }

// Instances register as command_line/cli, which lets the plain tests further down use the suite
// name cli without a clash.
class cli : public testing::TestWithParam<cli_case> {};

TEST_P(cli, prints_and_exits_as_expected) {
  const cli_case& c = GetParam();
  scratch s;
  // Files are made before directories, so a case cannot place a file inside one of its own
  // subdirs.
  for (const std::string& f : c.files) s.file(f);
  for (const std::string& d : c.subdirs) s.subdir(d);
  run_result r = run_velkor(s.dir, c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

const std::string k_unknown = k_usage + "Unknown option switch\n";
const std::string k_not_found = k_usage + "Input file not found\n";
const std::string k_illegal = k_usage + "Illigal input file name\n";

// Arguments are judged from left to right and the first bad one decides the message: NOPE before
// -? gives the not-found error, while A before -h gives help. Nothing is scanned until all have
// passed, so A followed by a missing B leaves standard output empty. A directory is an error only
// as the first match of a pattern; later ones are skipped.
INSTANTIATE_TEST_SUITE_P(
    command_line, cli,
    testing::Values(
        cli_case{"no arguments", {}, {}, {}, 1, "", k_help},
        cli_case{"dash help", {}, {}, {"-help"}, 1, "", k_help},
        cli_case{"slash H and more", {}, {}, {"/Hx"}, 1, "", k_help},
        cli_case{"dash question", {}, {}, {"-?"}, 1, "", k_help},
        cli_case{"dash alone", {}, {}, {"-"}, 1, "", k_unknown},
        cli_case{"slash x", {}, {}, {"/x"}, 1, "", k_unknown},
        cli_case{"absolute path reads as a switch",
                 {},
                 {},
                 {"/tmp"},
                 1,
                 "",
                 k_unknown},
        cli_case{"switch after valid files",
                 {"A.LOG"},
                 {},
                 {"A", "-x"},
                 1,
                 "",
                 k_unknown},
        cli_case{"help after valid files",
                 {"A.LOG"},
                 {},
                 {"A", "-h"},
                 1,
                 "",
                 k_help},
        cli_case{"missing file before help",
                 {},
                 {},
                 {"NOPE", "-?"},
                 1,
                 "",
                 k_not_found},
        cli_case{"nothing matches", {"A.TXT"}, {}, {"A"}, 1, "", k_not_found},
        cli_case{"directory named like the log",
                 {},
                 {"JUNE.LOG"},
                 {"JUNE"},
                 1,
                 "",
                 k_illegal},
        cli_case{"first entry a directory",
                 {"B.LOG"},
                 {"A.LOG"},
                 {"*"},
                 1,
                 "",
                 k_illegal},
        cli_case{"first entry a file, directories passed over",
                 {"A.LOG"},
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
        cli_case{"explicit extension",
                 {"june.txt"},
                 {},
                 {"june.txt"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"name ending in a dot",
                 {"JUNE"},
                 {},
                 {"JUNE."},
                 1,
                 "",
                 k_not_found},
        cli_case{"extension alone",
                 {"x.TXT"},
                 {},
                 {".TXT"},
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
        cli_case{
            "empty argument", {"A.LOG"}, {}, {""}, 0, k_nothing_new, k_banner},
        cli_case{"directory argument dot",
                 {"A.LOG"},
                 {},
                 {"."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"second argument fails",
                 {"A.LOG"},
                 {},
                 {"A", "B"},
                 1,
                 "",
                 k_not_found}),
    [](const testing::TestParamInfo<cli_case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.what; *p != '\0'; ++p) {
        // The cast is needed because isalnum is undefined for negative char values. GoogleTest
        // rejects names with spaces or punctuation, so "dash help" becomes dash_help.
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      }
      return name;
    });

TEST(cli, read_only_file_is_scanned) {
  scratch s;
  s.file("RO.LOG");
  // The mode changes after the file is written. Opening the log for writing would now fail, unless
  // the tests run as root.
  ASSERT_EQ(chmod((s.dir + "/RO.LOG").c_str(), 0444), 0);
  run_result r = run_velkor(s.dir, {"RO"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, k_nothing_new);
}

TEST(cli, subdirectory_pattern_keeps_its_prefix) {
  scratch s;
  s.subdir("logs");
  s.file("logs/a.log");
  // Were the prefix lost, the search would look in the scratch directory itself, which holds no
  // log, and the status would be 1.
  run_result r = run_velkor(s.dir, {"logs/A"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, k_nothing_new);
  // With nothing after the slash, the pattern takes the logs of that directory, as an empty
  // argument does for the current one.
  run_result all = run_velkor(s.dir, {"logs/"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, k_nothing_new);
}

TEST(cli, a_star_marks_every_fifty_first_search_line) {
  scratch s;
  std::string lines;
  for (int i = 0; i < 101; ++i) lines += "menu line\n";
  s.file("A.LOG", lines);
  EXPECT_EQ(run_velkor(s.dir, {"A"}).out, "Scan*\nAnalyze\nNo new ish file\n");
  // This has to replace the first file. Appended, the two would make 203 lines and three stars.
  s.file("A.LOG", lines + "one more\n");
  EXPECT_EQ(run_velkor(s.dir, {"A"}).out, "Scan**\nAnalyze\nNo new ish file\n");
}

}  // namespace
