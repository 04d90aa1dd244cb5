// Logs scanned on several threads: every run must leave what the scan of
// one log after another leaves, byte for byte, whatever the thread count
// and however the threads are scheduled.

#include "analysis/log_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/collection.h"
#include "analysis/run_state.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "support/generator.h"
#include "support/salvage_scenario.h"
#include "support/thread_runs.h"
#include "support/velkor_run.h"

namespace {

// The counts compared with the serial scan's: a few, many, more than the
// logs, and the one chosen for the processors ("0").
const std::vector<std::string> k_parallel_counts = {"2", "3", "8", "0"};

// A corpus of many logs of a few megabytes' worth of postings in all, and
// leftovers beside them.
dir_files many_logs(std::uint64_t seed, std::size_t logs) {
  gen_options o;
  o.files = 10;
  o.logs = logs;
  o.leftovers = 6;
  o.max_lines = 200;
  const std::string dir = make_scratch_dir();
  EXPECT_TRUE(write_corpus(generate_corpus(seed, o), dir));
  dir_files files = read_dir_files(dir);
  remove_tree(dir);
  return files;
}

// velkor-report over the same directory, which names the system's reason
// for a failure.
run_result report_with_threads(
    const dir_files& input,
    const std::vector<std::pair<std::string, std::string>>& links,
    const std::vector<std::string>& args, const std::string& count) {
  const std::string dir = make_scratch_dir();
  put_files(dir, input);
  for (const auto& [name, target] : links) {
    EXPECT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0) << name;
  }
  run_result run = run_report(dir, args, {threads_word(count)});
  remove_tree(dir);
  return run;
}

struct runs_case {
  const char* what;
  std::uint64_t seed;
  std::size_t logs;
  std::vector<std::vector<std::string>> steps;
};

TEST(log_scan, whole_runs_leave_what_the_serial_scan_leaves) {
  const std::vector<runs_case> cases = {
      {"every log at once", 1, 12, {{"*"}}},
      {"every log, another corpus", 2, 9, {{"*"}}},
      // A log named twice is scanned twice; the order of the arguments
      // decides the order of the fragments.
      {"logs named out of order and twice", 3, 8, {{"L0005", "*", "L0002"}}},
      // The second run finishes what the first left in leftovers.
      {"two runs, the second over leftovers of the first",
       4,
       10,
       {{"L0001", "L0002", "L0003", "L0004"}, {"*"}}},
      {"two logs", 5, 2, {{"*"}}},
  };
  for (const runs_case& c : cases) {
    const dir_files input = many_logs(c.seed, c.logs);
    const std::vector<run_outcome> serial = run_steps(input, {}, c.steps, "1");
    ASSERT_EQ(serial.size(), c.steps.size());
    EXPECT_EQ(serial.back().run.status, 0) << c.what << serial.back().run.err;
    for (const std::string& count : k_parallel_counts) {
      const std::vector<run_outcome> parallel =
          run_steps(input, {}, c.steps, count);
      ASSERT_EQ(parallel.size(), serial.size());
      for (std::size_t i = 0; i < serial.size(); ++i) {
        expect_same(serial[i], parallel[i],
                    std::string(c.what) + ", step " + std::to_string(i + 1) +
                        ", " + threads_word(count));
      }
    }
  }
}

struct failure_case {
  const char* what;
  std::string name;    // a link beside the logs
  std::string target;  // what it leads to
  std::vector<std::string> args;
  bool fails;
};

// Root reads every file whatever its mode, so the unreadable logs are
// links: to nothing (the open fails), and to the process's own memory,
// which opens as a file whose first read fails.
TEST(log_scan, a_log_that_cannot_be_read_ends_the_run_as_it_always_has) {
  const std::vector<failure_case> cases = {
      {"the first log cannot be opened", "A.LOG", "no-such-file", {"*"}, true},
      {"a log amid the others cannot be read",
       "L0005A.LOG",
       "/proc/self/mem",
       {"*"},
       true},
      {"the last log cannot be opened", "Z.LOG", "no-such-file", {"*"}, true},
      {"the log of a later argument cannot be read",
       "BAD.TXT",
       "/proc/self/mem",
       {"L000?", "BAD.TXT", "L0001"},
       true},
      // A link to a directory is passed over, as every directory is.
      {"a log that leads to a directory", "L0003D.LOG", ".", {"*"}, false},
  };
  const dir_files input = many_logs(6, 10);
  for (const failure_case& c : cases) {
    const std::vector<std::pair<std::string, std::string>> links = {
        {c.name, c.target}};
    const run_outcome serial = run_steps(input, links, {c.args}, "1").at(0);
    if (c.fails) {
      EXPECT_EQ(serial.run.status, 1) << c.what;
      EXPECT_NE(serial.run.err.find("Can't open input file (" + c.name + ")"),
                std::string::npos)
          << c.what << ": " << serial.run.err;
    } else {
      EXPECT_EQ(serial.run.status, 0) << c.what << serial.run.err;
    }
    const run_result serial_report =
        report_with_threads(input, links, c.args, "1");
    if (c.fails) {
      EXPECT_EQ(serial_report.status, 2) << c.what;
      EXPECT_NE(serial_report.err.find(": " + c.name + ": "), std::string::npos)
          << c.what << ": " << serial_report.err;
    }
    for (const std::string& count : k_parallel_counts) {
      const std::string what = std::string(c.what) + ", " + threads_word(count);
      expect_same(serial, run_steps(input, links, {c.args}, count).at(0), what);
      const run_result report =
          report_with_threads(input, links, c.args, count);
      EXPECT_EQ(report.status, serial_report.status) << what;
      EXPECT_EQ(report.out, serial_report.out) << what;
      EXPECT_EQ(report.err, serial_report.err) << what;
    }
  }
}

struct child_setting {
  const char* threads;
  std::size_t marks_kept;
};

void set_up_child(void* context) {
  const auto* s = static_cast<const child_setting*>(context);
  setenv("VELKOR_THREADS", s->threads, 1);
  log_marks_kept = s->marks_kept;
}

run_outcome run_child(const dir_files& input,
                      const std::vector<std::string>& args,
                      child_setting setting) {
  const std::string dir = make_scratch_dir();
  put_files(dir, input);
  run_outcome o;
  o.run = run_in_child(dir, args, set_up_child, &setting);
  o.files = read_dir_files(dir);
  remove_tree(dir);
  return o;
}

// A log whose marks outgrow what a thread keeps is scanned again by the
// program's thread, and the threads go on after it.
TEST(log_scan, logs_with_more_marks_than_a_thread_keeps_are_scanned_again) {
  const dir_files input = many_logs(7, 8);
  const std::vector<std::string> args = {"*"};
  const run_outcome serial = run_child(input, args, {"1", log_marks_kept});
  EXPECT_EQ(serial.run.status, 0) << serial.run.err;
  // No log fits, some logs fit, every log fits.
  for (std::size_t kept : {std::size_t{0}, std::size_t{300}, log_marks_kept}) {
    for (const char* count : {"2", "4"}) {
      expect_same(serial, run_child(input, args, {count, kept}),
                  "keeping " + std::to_string(kept) + " marks on " + count +
                      " threads");
    }
  }
}

// The seam's counts, which tests arm faults by, come out as the serial
// scan makes them although the threads count for themselves. The scan
// alone: the writers of the files read the logs through caches of their
// own, so the whole run's reads may differ while the seam is unwatched.
TEST(log_scan, the_fault_seam_counts_every_call_of_the_threads) {
  const dir_files input = many_logs(8, 9);
  const std::string dir = make_scratch_dir();
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  std::vector<long> counts[2];
  const char* settings[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    put_files(dir, input);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("VELKOR_THREADS", settings[i], 1);
    reset_faults();
    reset_run_state();
    testing::internal::CaptureStdout();
    scan_patterns({"*"});
    scan_leftovers();
    flush_console();
    (void)testing::internal::GetCapturedStdout();
    for (int op = 0; op < static_cast<int>(fault_op::kinds); ++op) {
      counts[i].push_back(fault_calls(static_cast<fault_op>(op)));
    }
    reset_run_state();
    reset_faults();
    EXPECT_EQ(chdir(home), 0);
  }
  unsetenv("VELKOR_THREADS");
  remove_tree(dir);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_GT(counts[0][static_cast<int>(fault_op::read)], 9);
}

// With the seam watched the calls must come in program order, so the logs
// are scanned one after another whatever VELKOR_THREADS says.
TEST(log_scan, a_watched_seam_sees_the_calls_in_program_order) {
  const dir_files input = many_logs(9, 6);
  call_trace traces[2];
  const char* settings[2] = {"1", "8"};
  for (int i = 0; i < 2; ++i) {
    setenv("VELKOR_THREADS", settings[i], 1);
    const std::string dir = make_scratch_dir();
    put_files(dir, input);
    run_result run = run_disturbed(dir, {"*"}, disturbance{}, &traces[i]);
    EXPECT_EQ(run.status, 0) << run.err;
    remove_tree(dir);
  }
  unsetenv("VELKOR_THREADS");
  EXPECT_EQ(traces[1].ops, traces[0].ops);
  EXPECT_FALSE(traces[0].ops.empty());
}

}  // namespace
