// Whole salvaging runs of velkor.exe under wine64: across logs and runs,
// taken names, the leftover search, announced names, fatal ends and 64-bit
// positions. Files are written with CR LF line ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/ish_text.h"
#include "wine_run.h"

namespace {

// One file of 900 lines reached the user in two downloads: lines 1-400 and,
// after a break, lines 380-900.
struct road {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 900);
  std::string jan =
      menu_text(4) + ish_range(lines, 1, 400, "\r\n") + menu_text(2);
  std::string feb = menu_text(5) + ish_range(lines, 380, 900) + menu_text(3);
  std::string whole = ish_range(lines, 1, 900, "\r\n");
};

struct road_case {
  const char* what;
  const char* logs;  // where JAN.LOG and FEB.LOG lie: "" or "SUB/"
  std::vector<std::string> args;
};

void PrintTo(const road_case& c, std::ostream* os) { *os << c.what; }

class wine_road : public testing::TestWithParam<road_case> {};

// Whatever directory the logs come from, A.ISH is made here.
TEST_P(wine_road, two_logs_in_one_run_give_the_whole_file) {
  const road_case& c = GetParam();
  road r;
  scratch s;
  if (c.logs[0] != '\0') s.subdir("SUB");
  s.file(std::string(c.logs) + "JAN.LOG", r.jan);
  s.file(std::string(c.logs) + "FEB.LOG", r.feb);
  run_result run = s.run(c.args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  // Scan: 25 separators in JAN, 34 in FEB. Analyze: 23 separators of JAN
  // before the overlap, 2 of FEB inside it. Extract: 25 + 32.
  EXPECT_EQ(run.out, crlf("Scan" + dots(59) + "\nAnalyze" + dots(25) +
                          "\nExtract" + dots(57) + "\nExtract to A.ISH\n"));
  std::map<std::string, std::string> expected{
      {std::string(c.logs) + "JAN.LOG", r.jan},
      {std::string(c.logs) + "FEB.LOG", r.feb},
      {"A.ISH", r.whole}};
  EXPECT_EQ(s.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    paths, wine_road,
    testing::Values(road_case{"here", "", {"*"}},
                    road_case{"below_through_a_backslash", "SUB/", {"sub\\*"}},
                    road_case{"by_drive_and_by_slash",
                              "SUB/",
                              {"{C}\\SUB\\JAN", "SUB/FEB.LOG"}}),
    [](const testing::TestParamInfo<road_case>& param_info) {
      return std::string(param_info.param.what);
    });

TEST(wine_salvage, a_later_run_finishes_the_temporary_file_and_deletes_it) {
  road r;
  scratch s;
  s.file("JAN.LOG", r.jan);
  run_result first = s.run({"JAN"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, crlf("Scan" + dots(25) + "\nAnalyze\nExtract" +
                            dots(25) + "\nCreate temporary file (A.%00)\n"));
  EXPECT_EQ(s.files()["A.%00"], ish_range(r.lines, 1, 400, "\r\n"));

  // The same log again: all of it is in the leftover already.
  run_result again = s.run({"JAN"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, crlf("Scan" + dots(50) + "\nAnalyze" + dots(25) +
                            "\nNo new ish file\n"));
  EXPECT_EQ(s.files().size(), 2u);

  s.remove("JAN.LOG");
  s.file("FEB.LOG", r.feb);
  run_result second = s.run({"FEB"});
  EXPECT_EQ(second.status, 0);
  // The leftover's 25 separators and FEB's 34 are scanned; the group goes to
  // A.%01, since A.%00 is still there, and that becomes A.ISH.
  EXPECT_EQ(second.out, crlf("Scan" + dots(59) + "\nAnalyze" + dots(25) +
                             "\nExtract" + dots(57) + "\nExtract to A.ISH\n"));
  std::map<std::string, std::string> expected{{"FEB.LOG", r.feb},
                                              {"A.ISH", r.whole}};
  EXPECT_EQ(s.files(), expected);
}

struct taken_case {
  const char* what;
  std::vector<std::string> files;    // entries there before the run
  std::vector<std::string> subdirs;  // directories there before the run
  std::string result;                // the lines after "Extract" and its dots
  const char* made;                  // the file the group ends up in
};

void PrintTo(const taken_case& c, std::ostream* os) { *os << c.what; }

class wine_taken : public testing::TestWithParam<taken_case> {};

// An existing entry of any kind, in any letter case, keeps its name and its
// contents.
TEST_P(wine_taken, names_that_exist_are_passed_over) {
  const taken_case& c = GetParam();
  road r;
  scratch s;
  for (const std::string& d : c.subdirs) s.subdir(d);
  for (const std::string& f : c.files) s.file(f, "taken\n");
  s.file("JAN.LOG", r.jan);
  s.file("FEB.LOG", r.feb);
  run_result run = s.run({"JAN", "FEB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  std::string tail = crlf(c.result);
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  std::map<std::string, std::string> expected{
      {"JAN.LOG", r.jan}, {"FEB.LOG", r.feb}, {c.made, r.whole}};
  for (const std::string& f : c.files) expected[f] = "taken\n";
  EXPECT_EQ(s.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    finishing, wine_taken,
    testing::Values(
        taken_case{"ish_taken",
                   {"A.ISH"},
                   {},
                   "\nAlready exist ish file A.ISH\nExtract to A.I00\n",
                   "A.I00"},
        taken_case{"ish_taken_in_lower_case",
                   {"a.ish"},
                   {},
                   "\nAlready exist ish file A.ISH\nExtract to A.I00\n",
                   "A.I00"},
        taken_case{"ish_and_i00_taken",
                   {"A.ISH", "A.i00"},
                   {},
                   "\nAlready exist ish file A.ISH\nExtract to A.I01\n",
                   "A.I01"},
        taken_case{"ish_taken_by_a_directory",
                   {},
                   {"A.ISH"},
                   "\nAlready exist ish file A.ISH\nExtract to A.I00\n",
                   "A.I00"},
        // Not a leftover of A.LZH, so it stays, but its name is taken.
        taken_case{"temporary_name_taken",
                   {"a.%00"},
                   {},
                   "\nExtract to A.ISH\n",
                   "A.ISH"}),
    [](const testing::TestParamInfo<taken_case>& param_info) {
      return std::string(param_info.param.what);
    });

struct leftover_case {
  const char* name;
  bool fits;  // "*.%??" as MS-DOS reads it, and a number after the "%"
};

void PrintTo(const leftover_case& c, std::ostream* os) { *os << c.name; }

class wine_leftover : public testing::TestWithParam<leftover_case> {};

// A leftover that fits is scanned, completes the file and is deleted; one
// that does not is left alone and the file stays incomplete.
TEST_P(wine_leftover, fits_the_leftover_pattern_as_dos_reads_it) {
  const leftover_case& c = GetParam();
  road r;
  scratch s;
  std::string leftover = ish_range(r.lines, 380, 900, "\r\n");
  s.subdir("Y.%01");  // a directory that fits is passed over
  s.file(c.name, leftover);
  s.file("JAN.LOG", r.jan);
  run_result run = s.run({"JAN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  std::map<std::string, std::string> expected{{"JAN.LOG", r.jan}};
  if (c.fits) {
    expected["A.ISH"] = r.whole;
  } else {
    expected[c.name] = leftover;
    expected["A.%00"] = ish_range(r.lines, 1, 400, "\r\n");
  }
  EXPECT_EQ(s.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    names, wine_leftover,
    testing::Values(leftover_case{"X.%", true}, leftover_case{"x.%7", true},
                    leftover_case{"X.%42", true}, leftover_case{"X.%-4", true},
                    leftover_case{"a.b.%00", true}, leftover_case{".%00", true},
                    leftover_case{"X.%A1", false},
                    leftover_case{"X.%1A", false}, leftover_case{"X.%-", false},
                    leftover_case{"X.%123", false},
                    leftover_case{"X.%00.TXT", false}),
    [](const testing::TestParamInfo<leftover_case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      }
      return name;
    });

// Only the base name of an announced name counts: whatever drive and
// directories it carries, the files are made here.
TEST(wine_salvage, announced_directories_are_dropped) {
  std::vector<std::string> demo = ish_file_lines("SUB\\DEMO.LZH", 100);
  std::vector<std::string> x = ish_file_lines("C:\\TMP\\X.LZH", 40);
  scratch s;
  std::string log = menu_text(3) + ish_range(demo, 1, 48) + menu_text(2) +
                    ish_range(x, 1, 40) + menu_text(1);
  s.file("MAY.LOG", log);
  run_result run = s.run({"MAY"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(crlf("Extract to X.ISH\n")), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(crlf("Create temporary file (DEMO.%00)\n")),
            std::string::npos)
      << run.out;
  std::map<std::string, std::string> expected{
      {"MAY.LOG", log},
      {"DEMO.%00", ish_range(demo, 1, 48, "\r\n")},
      {"X.ISH", ish_range(x, 1, 40, "\r\n")}};
  EXPECT_EQ(s.files(), expected);
}

TEST(wine_salvage, all_hundred_temporary_names_taken_is_fatal) {
  road r;
  scratch s;
  for (int n = 0; n < 100; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "A.%%%02d", n);
    s.file(name, "taken\n");
  }
  s.file("JAN.LOG", r.jan);
  run_result run = s.run({"JAN"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, crlf("Scan" + dots(25) + "\nAnalyze\n"));
  EXPECT_EQ(run.err, k_banner + crlf("\nCan't create temporary file\n"));
  EXPECT_EQ(s.files().size(), 101u);
}

// "XA:B.%00" would be a stream of the file XA, where the lines would be out
// of sight; it is refused like a name the system cannot create.
TEST(wine_salvage, announced_name_with_a_colon_is_refused) {
  std::vector<std::string> lines = ish_file_lines("XA:B.LZH", 48);
  scratch s;
  s.file("JUN.LOG", ish_range(lines, 1, 48));
  run_result run = s.run({"JUN"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, crlf("Scan...\nAnalyze\n"));
  EXPECT_EQ(run.err,
            k_banner + crlf("\nCan't create temporary file (XA:B.%00)\n"));
  EXPECT_EQ(s.files().size(), 1u);
}

// A fragment beyond 4 GiB is found, trimmed and copied: positions are not
// cut to 32 bits anywhere. The gap is a hole in the file, so it costs no
// disk, only the time to read it.
TEST(wine_salvage, fragments_beyond_four_gib) {
  road r;
  scratch s;
  constexpr long long k_gap = 4200LL * 1024 * 1024;
  {
    std::string path = s.dir + "/BIG.LOG";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, k_gap), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), k_gap);
    std::string tail = "\r\n" + r.jan;
    ASSERT_EQ(write(fd, tail.data(), tail.size()),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  s.file("FEB.LOG", r.feb);
  run_result run = s.run({"BIG", "FEB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  std::string tail = crlf("\nExtract" + dots(57) + "\nExtract to A.ISH\n");
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  EXPECT_EQ(read_file(s.dir + "/A.ISH"), r.whole);
}

}  // namespace
