// Runs of the program one after another in one process, as tests and the
// fuzz target make them: whatever the first run did or left unfinished, a
// second run in another directory does there what a fresh process does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "report/report_main.h"
#include "support/ish_text.h"
#include "support/velkor_run.h"

namespace {

using file_set = std::map<std::string, std::string>;

std::vector<std::string> lines_of(const std::string& name) {
  return ish_file_lines(name, 70);
}

// Lines of name's file as a leftover temporary file holds them.
std::string piece(const std::string& name, int from, int to) {
  return ish_range(lines_of(name), from, to);
}

// The same lines inside a log, between menus.
std::string log_piece(const std::string& name, int from, int to) {
  return menu_text(3) + piece(name, from, to) + menu_text(2);
}

std::string names_of(const file_set& files) {
  std::string names;
  for (const auto& [name, text] : files) names += name + " ";
  return names;
}

std::string fresh_dir_with(const file_set& files) {
  std::string dir = make_scratch_dir();
  for (const auto& [name, text] : files) write_file(dir + "/" + name, text);
  return dir;
}

// Whether another holder could take the directory's lock now.
bool dir_is_free(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// What a run ended part-way throws from the seam, as a harness that keeps
// the process would unwind it.
struct run_cut_short {};

// When a first run ends: null when it runs to its end.
using end_point = bool (*)(fault_op op);

bool at_first_create(fault_op op) { return op == fault_op::create; }

// The leftovers' scan copies what it writes to standard output, into
// memory that unwinding frees.
bool while_output_is_copied(fault_op) { return out_capture_copy != nullptr; }

end_point first_run_end = nullptr;

void end_first_run(fault_op op, long) {
  if (first_run_end(op)) throw run_cut_short{};
}

// During the second run: whether its directory was locked when it made its
// first file; -1 until then.
std::string second_run_dir;
int second_dir_locked = -1;

void look_at_lock(fault_op op, long) {
  if (op != fault_op::create || second_dir_locked >= 0) return;
  second_dir_locked = dir_is_free(second_run_dir) ? 0 : 1;
}

// velkor_main in dir with args, in this process. False when the seam's
// observer cut it short.
bool run_here(const std::string& dir, const std::vector<std::string>& args,
              run_result* result) {
  std::vector<std::string> words{"velkor"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char home[4096];
  if (getcwd(home, sizeof home) == nullptr || chdir(dir.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << dir;
    return false;
  }
  bool finished = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    result->status = velkor_main(static_cast<int>(words.size()), argv.data());
  } catch (const run_cut_short&) {
    finished = false;
  }
  flush_console();
  result->out = testing::internal::GetCapturedStdout();
  result->err = testing::internal::GetCapturedStderr();
  reset_faults();
  EXPECT_EQ(chdir(home), 0);
  return finished;
}

// The first run keeps its A.%00, which holds lines of B.LZH that it carries
// nowhere; the second run's A.%00 is used up and must go.
file_set first_files() {
  return {{"A.%00", piece("A.LZH", 1, 40) + piece("B.LZH", 1, 20)},
          {"X.LOG", log_piece("A.LZH", 35, 70)}};
}

file_set second_files() {
  return {{"A.%00", piece("A.LZH", 1, 40)},
          {"Y.LOG", log_piece("A.LZH", 35, 70)}};
}

struct first_run {
  const char* name;
  end_point end;
};

// gtest's name for how a parameter is shown.
void PrintTo(const first_run& run, std::ostream* os) {  // NOLINT
  *os << run.name;
}

const first_run k_first_runs[] = {
    {"keeps_a_leftover", nullptr},
    {"ends_as_it_makes_its_first_file", at_first_create},
    {"ends_while_the_leftovers_marks_are_copied", while_output_is_copied},
};

class run_state : public ::testing::TestWithParam<first_run> {};

TEST_P(run_state, then_a_run_elsewhere_does_what_a_fresh_process_does) {
  const std::string fresh = fresh_dir_with(second_files());
  const run_result expected = run_velkor(fresh, {"Y"});
  const file_set expected_files = read_dir_files(fresh);
  remove_tree(fresh);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_EQ(expected_files.count("A.%00"), 0u)
      << "a fresh process keeps the second run's A.%00";

  const std::string first_dir = fresh_dir_with(first_files());
  const std::string second_dir = fresh_dir_with(second_files());
  run_result first;
  if (GetParam().end != nullptr) {
    first_run_end = GetParam().end;
    set_fault_observer(end_first_run);
    EXPECT_FALSE(run_here(first_dir, {"X"}, &first))
        << "the first run was not cut short";
  } else {
    EXPECT_TRUE(run_here(first_dir, {"X"}, &first));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(read_dir_files(first_dir).count("A.%00"), 1u)
        << "the first run deletes its A.%00";
    EXPECT_TRUE(dir_is_free(first_dir))
        << "a run that returned still holds its directory";
  }

  second_run_dir = second_dir;
  second_dir_locked = -1;
  set_fault_observer(look_at_lock);
  run_result second;
  EXPECT_TRUE(run_here(second_dir, {"Y"}, &second));
  EXPECT_EQ(second.status, expected.status);
  EXPECT_EQ(second.out, expected.out);
  EXPECT_EQ(second.err, expected.err);
  const file_set left = read_dir_files(second_dir);
  EXPECT_EQ(names_of(left), names_of(expected_files));
  EXPECT_TRUE(left == expected_files) << "contents differ";
  EXPECT_EQ(second_dir_locked, 1)
      << "the second run did not lock its directory";

  if (HasFailure()) {
    (void)std::fprintf(stderr, "test directories kept: %s %s\n",
                       first_dir.c_str(), second_dir.c_str());
  } else {
    remove_tree(first_dir);
    remove_tree(second_dir);
  }
}

INSTANTIATE_TEST_SUITE_P(first_runs, run_state,
                         ::testing::ValuesIn(k_first_runs),
                         [](const ::testing::TestParamInfo<first_run>& param) {
                           return std::string(param.param.name);
                         });

// Makes the run's first opening of a log fail, which is fatal; with a
// non-null context, after running the report in the process, its output
// thrown away: the report leaves fatal() set to end as a reading tool does.
void fail_first_open(void* report_first) {
  if (report_first != nullptr) {
    (void)std::fflush(nullptr);
    const int saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
    std::string word0 = "velkor-report";
    char* argv[] = {word0.data(), nullptr};
    (void)report_main(1, argv);
    (void)std::fflush(nullptr);
    dup2(saved, 1);
    close(saved);
  }
  reset_faults();
  set_fault(fault_op::open, 1);
}

TEST(run_state, after_a_report_a_fatal_error_ends_as_velkor_ends) {
  const std::string dir = fresh_dir_with(second_files());
  const run_result expected = run_in_child(dir, {"Y"}, fail_first_open);
  ASSERT_EQ(expected.status, 1) << expected.err;
  bool report_first = true;
  const run_result after =
      run_in_child(dir, {"Y"}, fail_first_open, &report_first);
  EXPECT_EQ(after.status, expected.status);
  EXPECT_EQ(after.out, expected.out);
  EXPECT_EQ(after.err, expected.err);
  if (HasFailure()) {
    (void)std::fprintf(stderr, "test directory kept: %s\n", dir.c_str());
  } else {
    remove_tree(dir);
  }
}

}  // namespace
