// Hostile input: announced names that try to leave the directory, links
// named like the program's own files, huge lines, binary files, logs that
// change under a run, and two runs at once. Nothing may be written, renamed
// or deleted outside the current directory, nothing overwritten, no link
// followed for writing, and no line lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "support/ish_text.h"
#include "support/salvage_scenario.h"
#include "support/velkor_run.h"

namespace {

// A directory holding the run's directory and, beside it, files that the
// run must never touch.
struct sandbox {
  std::string root = make_run_dir();
  std::string run = root + "/run";
  std::string outside = root + "/outside";
  sandbox() {
    mkdir(run.c_str(), 0777);
    mkdir(outside.c_str(), 0777);
    write_file(outside + "/precious", "precious\n");
  }
  ~sandbox() { remove_tree(root); }
  // Empty when nothing but the run's own directory changed.
  std::string outside_changes() const {
    dir_files root_files = read_dir_files(root);
    if (!root_files.empty())
      return "a file appeared beside the run's directory";
    dir_files there = read_dir_files(outside);
    if (there != dir_files{{"precious", "precious\n"}}) {
      return "the files outside changed";
    }
    return {};
  }
};

std::string link_target(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

struct name_case {
  const char* what;
  std::string announced;
  std::string base;  // the temporary and finished files' base name
};

TEST(hostile_input, announced_names_never_lead_out_of_the_directory) {
  const name_case cases[] = {
      {"dot dot", "..", "."},
      {"dot dot with an extension", "...LZH", ".."},
      {"climbing with slashes", "../../outside/precious.LZH", "precious"},
      {"climbing with backslashes", "..\\..\\outside\\precious.LZH",
       "precious"},
      {"absolute", "/tmp/X.LZH", "X"},
      {"absolute, DOS", "\\TMP\\X.LZH", "X"},
      {"a drive", "C:X.LZH", "X"},
      {"a drive and a directory", "C:\\..\\X.LZH", "X"},
      {"mixed separators", "A/B\\C/D.LZH", "D"},
      {"only a directory", "SUB\\", ""},
      {"control bytes", "\x01\x7f\x1b[2J.LZH", "\x01\x7f\x1b[2J"},
      {"Shift JIS with 0x5C second bytes", "\x83\x5C\x95\x5C.LZH",
       "\x83\x5C\x95\x5C"},
      {"Shift JIS lead before a slash", "\x83/X.LZH", "X"},
      // As long as leaves the header line within the 254-byte limit.
      {"a long name", std::string(216, 'N') + ".LZH", std::string(216, 'N')},
  };
  for (const name_case& c : cases) {
    sandbox box;
    // A whole file, and the start of another version under the same name,
    // which stays a temporary file.
    std::vector<std::string> whole = ish_file_lines(c.announced, 40);
    std::vector<std::string> part = ish_file_lines(c.announced, 40, 16, 2);
    std::string log = menu_text(2) + ish_range(whole, 1, 40) + menu_text(1) +
                      ish_range(part, 1, 20);
    write_file(box.run + "/N.LOG", log);
    run_result run = run_velkor(box.run, {"N"});
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    EXPECT_EQ(box.outside_changes(), "") << c.what;
    dir_files got = read_dir_files(box.run);
    dir_files want{{"N.LOG", log},
                   {c.base + ".ISH", ish_range(whole, 1, 40)},
                   {c.base + ".%00", ish_range(part, 1, 20)}};
    EXPECT_TRUE(got == want) << c.what << "\n" << run.out;
  }
}

TEST(hostile_input, a_name_too_long_for_a_separator_line_gives_nothing) {
  sandbox box;
  // "--- " and a 250-byte name leave no room for "(n/t)": the lines are cut
  // into pieces and none is a separator line.
  std::vector<std::string> lines = ish_file_lines(std::string(250, 'N'), 40);
  std::string log = ish_range(lines, 1, 40);
  write_file(box.run + "/N.LOG", log);
  run_result run = run_velkor(box.run, {"N"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(run.out.size() - 16), "No new ish file\n");
  EXPECT_EQ(read_dir_files(box.run), (dir_files{{"N.LOG", log}}));
  EXPECT_EQ(box.outside_changes(), "");
}

TEST(hostile_input, links_named_like_our_files_are_never_written_through) {
  sandbox box;
  std::vector<std::string> lines = ish_file_lines("A.LZH", 60);
  std::vector<std::string> b = ish_file_lines("B.LZH", 60);
  // Links named like a temporary file and a finished file, to a file outside
  // and to nothing; and a leftover that is a link to the lines it holds.
  write_file(box.outside + "/held", ish_range(b, 1, 30));
  symlink("../outside/precious", (box.run + "/A.%00").c_str());
  symlink("../outside/missing", (box.run + "/A.ISH").c_str());
  symlink("../outside/precious", (box.run + "/A.I00").c_str());
  symlink("../outside/held", (box.run + "/B.%00").c_str());
  std::string log = ish_range(lines, 1, 60) + ish_range(b, 25, 60);
  write_file(box.run + "/N.LOG", log);
  run_result run = run_velkor(box.run, {"N"});
  EXPECT_EQ(run.status, 0) << run.err;

  dir_files there = read_dir_files(box.outside);
  EXPECT_EQ(there, (dir_files{{"precious", "precious\n"},
                              {"held", ish_range(b, 1, 30)}}));
  EXPECT_EQ(link_target(box.run + "/A.%00"), "../outside/precious");
  EXPECT_EQ(link_target(box.run + "/A.ISH"), "../outside/missing");
  EXPECT_EQ(link_target(box.run + "/A.I00"), "../outside/precious");
  // The linked leftover gave its lines to B.ISH; deleting it removed the
  // link, never what it points to.
  EXPECT_EQ(link_target(box.run + "/B.%00"), "");
  dir_files got = read_dir_files(box.run);
  // A.%00, A.ISH and A.I00 are taken, links or not: A is written to A.%01
  // and finished as A.I01.
  EXPECT_EQ(got, (dir_files{{"N.LOG", log},
                            {"A.I01", ish_range(lines, 1, 60)},
                            {"B.ISH", ish_range(b, 1, 60)}}))
      << run.out;
}

TEST(hostile_input, huge_lines_binary_files_and_nul_bytes) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 60);
  std::mt19937 random(7);
  std::string binary;
  for (int i = 0; i < (1 << 20); ++i) {
    binary += static_cast<char>(random() & 0xFF);
  }
  struct input_case {
    const char* what;
    std::string log;
    bool finishes;
  };
  const input_case cases[] = {
      {"a 10 MiB line among the ish lines",
       ish_range(lines, 1, 30) + std::string(10 << 20, 'x') + "\n" +
           ish_range(lines, 31, 60),
       true},
      {"a 10 MiB line of CRs",
       std::string(10 << 20, '\r') + ish_range(lines, 1, 60), true},
      {"binary bytes", binary, false},
      {"NUL bytes", std::string(1 << 20, '\0'), false},
      {"binary bytes around ish text",
       binary.substr(0, 5000) + "\n" + ish_range(lines, 1, 60) +
           binary.substr(5000, 5000),
       true},
  };
  for (const input_case& c : cases) {
    sandbox box;
    write_file(box.run + "/N.LOG", c.log);
    run_result run = run_velkor(box.run, {"N"});
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    EXPECT_EQ(box.outside_changes(), "") << c.what;
    dir_files got = read_dir_files(box.run);
    if (c.finishes) {
      EXPECT_EQ(got["A.ISH"], ish_range(lines, 1, 60)) << c.what;
    }
    for (const auto& [name, text] : got) {
      EXPECT_TRUE(name == "N.LOG" || is_finished_name(name) ||
                  is_temporary_name(name))
          << c.what << ": " << name;
    }
  }
}

// What happens to the log at the first creation of a temporary file, after
// scanning and trimming read it.
enum class change { shrink, vanish };
change log_change = change::shrink;

void change_log(fault_op op, long) {
  static bool done = false;
  if (op != fault_op::create || done) return;
  done = true;
  if (log_change == change::vanish) {
    unlink("FEB.LOG");
  } else {
    truncate("FEB.LOG", 3000);
  }
}

void arm_change(void*) {
  reset_faults();
  set_fault_observer(change_log);
}

TEST(hostile_input, a_log_that_shrinks_or_vanishes_before_extraction) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 300);
  struct change_case {
    change how;
    std::string err;
  };
  const change_case cases[] = {
      {change::vanish, "\nCan't open input file (FEB.LOG)\n"},
      {change::shrink, "\nCan't write file (A.%01)\n"},
  };
  for (const change_case& c : cases) {
    std::string dir = make_run_dir();
    dir_files input{{"A.%00", ish_range(lines, 1, 120)},
                    {"FEB.LOG", ish_range(lines, 100, 300)}};
    put_files(dir, input);
    log_change = c.how;
    run_result run = run_in_child(dir, {"FEB"}, arm_change);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), c.err);
    dir_files after = read_dir_files(dir);
    // The leftover stays: its lines are in no finished file.
    EXPECT_EQ(after["A.%00"], input["A.%00"]);
    remove_tree(dir);
  }
}

int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The ish lines of the files that runs wrote: what stays when the user
// deletes the logs.
dir_files written_files(const dir_files& files) {
  dir_files written;
  for (const auto& [name, text] : files) {
    if (is_finished_name(name) || is_temporary_name(name)) written[name] = text;
  }
  return written;
}

TEST(hostile_input, two_runs_at_once_in_one_directory_lose_nothing) {
  scenario s = three_months_scenario();
  const std::vector<dir_files>& states = states_of(s);
  std::string dir = make_run_dir();
  long one_failed = 0;
  for (int i = 0; i < 40; ++i) {
    // The second month: leftovers to read and delete, files to finish. The
    // second run gets another log with the same lines.
    dir_files input = step_input(states[1], s.steps[1]);
    input["FEB2.LOG"] = input["FEB.LOG"];
    put_files(dir, input);
    pid_t first = start_velkor(dir, {"FEB"});
    pid_t second = start_velkor(dir, {"FEB2"});
    int a = wait_status(first);
    int b = wait_status(second);
    EXPECT_TRUE((a == 0 || a == 1) && (b == 0 || b == 1)) << a << " " << b;
    EXPECT_TRUE(a == 0 || b == 0) << "both runs failed";
    if (a != 0 || b != 0) ++one_failed;
    dir_files after = read_dir_files(dir);
    // Whatever either run wrote, the written files hold every line that
    // one run alone carries into them.
    EXPECT_EQ(lost_line(written_files(states[2]), written_files(after)), "")
        << "round " << i;
    EXPECT_EQ(lost_line(input, after), "") << "round " << i;
  }
  remove_tree(dir);
  std::printf("two runs at once, 40 rounds: %ld ended with a fatal error\n",
              one_failed);
}

// Positions past 32 bits: ish text after the 4 GiB mark of a sparse log.
// Reads 4 GiB of NUL bytes, so it is not part of the test command; run it
// with build/tests/hostile_input_test --gtest_also_run_disabled_tests
// --gtest_filter='*sparse*'.
TEST(hostile_input, DISABLED_ish_text_after_4_gib_of_a_sparse_log) {
  std::vector<std::string> lines = ish_file_lines("BIG.LZH", 200);
  std::string dir = make_scratch_dir();
  std::string path = dir + "/BIG.LOG";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  const off_t mark = (off_t{1} << 32) + 12345;
  std::string text = "\n" + ish_range(lines, 1, 200);
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), mark),
            static_cast<ssize_t>(text.size()));
  close(fd);
  run_result run = run_velkor(dir, {"BIG"});
  EXPECT_EQ(run.status, 0) << run.err;
  dir_files got;
  got["BIG.ISH"] = read_file(dir + "/BIG.ISH");
  EXPECT_EQ(got["BIG.ISH"], ish_range(lines, 1, 200));
  remove_tree(dir);
}

}  // namespace
