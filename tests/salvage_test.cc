// Whole runs that salvage files, through the real binary.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/ish_text.h"
#include "support/velkor_run.h"

namespace {

const std::string k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";

struct scratch {
  std::string dir = make_scratch_dir();
  ~scratch() { remove_tree(dir); }
  void file(const std::string& name, const std::string& text) {
    write_file(dir + "/" + name, text);
  }
  std::map<std::string, std::string> files() const {
    return read_dir_files(dir);
  }
};

std::string dots(int n) {
  return std::string(static_cast<std::size_t>(n), '.');
}

// One file of 900 lines reached the user in two downloads: lines 1-400 and,
// after a break, lines 380-900.
struct road {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 900);
  std::string jan =
      menu_text(4) + ish_range(lines, 1, 400, "\r\n") + menu_text(2);
  std::string feb = menu_text(5) + ish_range(lines, 380, 900) + menu_text(3);
};

TEST(salvage, two_logs_in_one_run_give_the_whole_file) {
  road r;
  scratch s;
  s.file("JAN.LOG", r.jan);
  s.file("FEB.LOG", r.feb);
  run_result run = run_velkor(s.dir, {"*"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  // Scan: 25 separators in JAN, 34 in FEB. Analyze: 23 separators of JAN
  // before the overlap, 2 of FEB inside it. Extract: 25 + 32.
  EXPECT_EQ(run.out, "Scan" + dots(59) + "\nAnalyze" + dots(25) + "\nExtract" +
                         dots(57) + "\nExtract to A.ISH\n");
  std::map<std::string, std::string> expected{
      {"JAN.LOG", r.jan},
      {"FEB.LOG", r.feb},
      {"A.ISH", ish_range(r.lines, 1, 900)}};
  EXPECT_EQ(s.files(), expected);
}

TEST(salvage, a_later_run_finishes_the_temporary_file_and_deletes_it) {
  road r;
  scratch s;
  s.file("JAN.LOG", r.jan);
  run_result first = run_velkor(s.dir, {"JAN"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "Scan" + dots(25) + "\nAnalyze\nExtract" + dots(25) +
                           "\nCreate temporary file (A.%00)\n");
  EXPECT_EQ(s.files().at("A.%00"), ish_range(r.lines, 1, 400));

  std::remove((s.dir + "/JAN.LOG").c_str());
  s.file("FEB.LOG", r.feb);
  run_result second = run_velkor(s.dir, {"FEB"});
  EXPECT_EQ(second.status, 0);
  std::map<std::string, std::string> expected{
      {"FEB.LOG", r.feb}, {"A.ISH", ish_range(r.lines, 1, 900)}};
  EXPECT_EQ(s.files(), expected);
  EXPECT_EQ(second.out.substr(second.out.size() - 17), "Extract to A.ISH\n");
}

TEST(salvage, repeats_of_what_a_leftover_holds_are_nothing_new) {
  road r;
  scratch s;
  s.file("JAN.LOG", r.jan);
  ASSERT_EQ(run_velkor(s.dir, {"JAN"}).status, 0);
  run_result again = run_velkor(s.dir, {"JAN"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out.substr(again.out.size() - 16), "No new ish file\n");
  EXPECT_EQ(s.files().size(), 2u);
}

TEST(salvage, a_log_named_twice_is_scanned_twice_and_its_repeat_trimmed) {
  road r;
  scratch s;
  s.file("JAN.LOG", r.jan);
  run_result run = run_velkor(s.dir, {"JAN", "jan.log"});
  EXPECT_EQ(run.status, 0);
  // The second copy lies wholly inside the first with the same lines: its 25
  // separators are compared once, then it is freed.
  EXPECT_EQ(run.out, "Scan" + dots(50) + "\nAnalyze" + dots(25) + "\nExtract" +
                         dots(25) + "\nCreate temporary file (A.%00)\n");
  EXPECT_EQ(s.files().at("A.%00"), ish_range(r.lines, 1, 400));
}

}  // namespace
