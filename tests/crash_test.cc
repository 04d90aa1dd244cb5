// Runs ended by SIGKILL: just before each call through the platform seam in
// every run of multi-run scenarios, and after random delays in the real
// binary. After each, the step is run again and the later steps follow; no
// line may be lost and the finished files must be those of runs that were
// never killed, save for the shapes that the program's rules give, each
// accepted only when the killed run left its cause on disk (the shapes are
// those of a failing call; see fault_injection_test.cc):
//
// - kept as temporary: killed after a complete temporary file was closed
//   and before its rename.
// - finished twice: killed after a file was finished and before the
//   clean-up deleted the leftover it consumed.
// - unfinished, a line twice: killed while a temporary file was written,
//   which leaves it partial, or empty when killed right after its creation;
//   an empty one gives no fragments and is never deleted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/salvage_scenario.h"

namespace {

struct step_case {
  scenario (*make)();
  std::size_t step;  // 1-based
};

class crash : public ::testing::TestWithParam<step_case> {};

TEST_P(crash, killed_before_every_call) {
  const step_case& c = GetParam();
  scenario s = c.make();
  const std::vector<dir_files>& states = states_of(s);
  const scenario_step& step = s.steps[c.step - 1];

  std::string dir = make_run_dir();
  put_files(dir, step_input(states[c.step - 1], step));
  call_trace trace;
  ASSERT_EQ(run_disturbed(dir, step.args, disturbance{}, &trace).status, 0);

  disturbance_tally t;
  for (std::size_t n = 1; n <= trace.ops.size(); ++n) {
    std::string what = s.name + " step " + std::to_string(c.step) +
                       ", killed before call " + std::to_string(n) + " (" +
                       fault_op_name(trace.ops[n - 1]) + ")";
    disturbance d;
    d.kill_at = static_cast<long>(n);
    check_disturbed_step(dir, s, c.step, d, what, &t);
  }
  remove_tree(dir);
  t.print(s.name + " step " + std::to_string(c.step) +
          ", killed before each of " + std::to_string(trace.ops.size()) +
          " calls");
}

INSTANTIATE_TEST_SUITE_P(scenarios, crash,
                         ::testing::Values(step_case{three_months_scenario, 1},
                                           step_case{three_months_scenario, 2},
                                           step_case{three_months_scenario, 3},
                                           step_case{three_parts_scenario, 1},
                                           step_case{three_parts_scenario, 2},
                                           step_case{three_parts_scenario, 3}),
                         [](const ::testing::TestParamInfo<step_case>& param) {
                           return param.param.make().name + "_step" +
                                  std::to_string(param.param.step);
                         });

// Starts the real binary in dir and kills it after delay_us microseconds
// unless it ended before. True when it was killed.
bool kill_binary_after(const std::string& dir,
                       const std::vector<std::string>& args, long delay_us) {
  const pid_t pid = start_velkor(dir, args);
  timespec pause{0, delay_us * 1000};
  nanosleep(&pause, nullptr);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

TEST(crash, the_binary_killed_after_random_delays) {
  scenario s = three_months_scenario();
  const std::vector<dir_files>& states = states_of(s);
  std::string dir = make_run_dir();
  // The second run reads leftovers, finishes three files and deletes; its
  // length sets the range of the delays.
  const std::size_t step = 2;
  put_files(dir, step_input(states[step - 1], s.steps[step - 1]));
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  run_velkor(dir, s.steps[step - 1].args);
  clock_gettime(CLOCK_MONOTONIC, &end);
  long run_us = (end.tv_sec - start.tv_sec) * 1000000L +
                (end.tv_nsec - start.tv_nsec) / 1000;

  std::mt19937 random(20240607);
  std::uniform_int_distribution<long> delay(0, run_us + run_us / 4);
  disturbance_tally t;
  long killed = 0;
  for (int i = 0; i < 60; ++i) {
    long us = delay(random);
    put_files(dir, step_input(states[step - 1], s.steps[step - 1]));
    if (kill_binary_after(dir, s.steps[step - 1].args, us)) ++killed;
    // Check what the killed binary left as a disturbed run that the seam
    // cannot see: compare, rerun and go on from the directory as it is.
    dir_files left = read_dir_files(dir);
    std::string what = "the binary killed after " + std::to_string(us) + " us";
    EXPECT_EQ(lost_line(step_input(states[step - 1], s.steps[step - 1]), left),
              "")
        << what;
    run_result rerun =
        run_disturbed(dir, s.steps[step - 1].args, disturbance{});
    EXPECT_EQ(rerun.status, 0) << what << rerun.err;
    dir_files again = read_dir_files(dir);
    EXPECT_EQ(lost_line(left, again), "") << what;
    run_leftovers cause = what_was_left(
        step_input(states[step - 1], s.steps[step - 1]), left, states[step]);
    finish_comparison m = compare_finished(again, states[step]);
    EXPECT_EQ(unexplained_shape(m, cause), "") << what;
    t.note("after the rerun", m, what);
  }
  t.runs = 60;
  t.killed = killed;
  remove_tree(dir);
  t.print("three_months step 2, the binary killed after random delays up to " +
          std::to_string(run_us + run_us / 4) + " us");
}

}  // namespace
