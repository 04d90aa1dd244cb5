// Every call of every kind of file operation, made to fail in turn, in every
// run of scenarios that span several runs. Each outcome must be status 0 or
// a fatal message of the program's table; no line may be lost, neither by
// the failing run nor by the undisturbed runs that follow it; and those runs
// must end with the finished files of runs that never failed, save for the
// shapes that the program's own rules give, each accepted only when the
// failing run left its cause on disk (see what_was_left):
//
// - kept as temporary: a complete file whose rename failed (or whose last
//   flush or close was reported failed after its data was written) stays
//   NAME.%NN; a later run finishes only groups with new lines, so it stays.
// - finished twice: the rerun makes again, as NAME.Inn, a file that the
//   failing run had finished: a log's lines are new to every run that scans
//   it, and a leftover that the failing run consumed but did not delete (a
//   fatal error later in the run, a failed deletion or directory sync) is
//   read again.
// - unfinished: a copy cut short leaves its partial temporary file, an
//   ordinary leftover from then on; and trimming that stops at a failure
//   writes overlapping fragments to files of their own. Later leftovers
//   then lie inside one another, and trimming, which does not compare a
//   fragment with the one after a fragment it dropped, leaves the rest
//   overlapping: the file is not finished, but its lines all stay in
//   temporary files. And a partial file that ends with data lines copied
//   after a join with missing lines numbers them on from before the gap:
//   the next run joins them as the lines that were missing, and the file
//   it finishes has the line at the join twice.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/ish_text.h"
#include "support/salvage_scenario.h"

namespace {

struct step_case {
  scenario (*make)();
  std::size_t step;       // 1-based
  bool positions = true;  // also fail every position query and setting
};

class fault_injection : public ::testing::TestWithParam<step_case> {};

TEST_P(fault_injection, every_call_of_every_kind_fails_in_turn) {
  const step_case& c = GetParam();
  scenario s = c.make();
  const std::vector<dir_files>& states = states_of(s);
  const scenario_step& step = s.steps[c.step - 1];

  std::string dir = make_run_dir();
  put_files(dir, step_input(states[c.step - 1], step));
  call_trace trace;
  ASSERT_EQ(run_disturbed(dir, step.args, disturbance{}, &trace).status, 0);
  ASSERT_EQ(read_dir_files(dir), states[c.step]) << "the run is not repeatable";

  disturbance_tally t;
  for (int o = 0; o < static_cast<int>(fault_op::kinds); ++o) {
    auto op = static_cast<fault_op>(o);
    if (!c.positions && (op == fault_op::tell || op == fault_op::seek)) {
      continue;
    }
    for (long k = 1; k <= trace.count(op); ++k) {
      std::string what = s.name + " step " + std::to_string(c.step) + ", " +
                         fault_op_name(op) + " call " + std::to_string(k) +
                         " fails";
      check_disturbed_step(dir, s, c.step, disturbance{op, k, 0}, what, &t);
    }
  }
  remove_tree(dir);
  t.print(s.name + " step " + std::to_string(c.step) + ", every call of " +
          std::to_string(trace.ops.size()) + " failing in turn");
}

INSTANTIATE_TEST_SUITE_P(
    scenarios, fault_injection,
    ::testing::Values(step_case{three_months_scenario, 1},
                      step_case{three_months_scenario, 2},
                      step_case{three_months_scenario, 3},
                      step_case{three_parts_scenario, 1},
                      step_case{three_parts_scenario, 2},
                      step_case{three_parts_scenario, 3},
                      // For the writes that fill the output buffer; the
                      // position queries of every line fail in turn in the
                      // scenarios above.
                      step_case{long_file_scenario, 1, false}),
    [](const ::testing::TestParamInfo<step_case>& param) {
      return param.param.make().name + "_step" +
             std::to_string(param.param.step);
    });

// A directory that cannot be listed is not one without files: taking it for
// one would hide the logs (the usage text) or the leftovers (a new file
// beside them, which no later run joins with them).
struct listing_case {
  const char* what;
  long k;  // the failing listing
  std::string err;
};

TEST(fault_injection, a_directory_that_cannot_be_listed_is_fatal) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 60);
  const std::string banner =
      "VELKOR Ver.1.04 salvages ish files from download logs\n";
  const listing_case cases[] = {
      {"checking the argument", 1, "\nCan't open input file (FEB.LOG)\n"},
      {"expanding the argument", 2,
       banner + "\nCan't open input file (FEB.LOG)\n"},
      {"searching for leftovers", 3,
       banner + "\nCan't open input file (*.%?\?)\n"},
  };
  for (const listing_case& c : cases) {
    std::string dir = make_run_dir();
    dir_files input{{"A.%00", ish_range(lines, 1, 30)},
                    {"FEB.LOG", ish_range(lines, 25, 60)}};
    put_files(dir, input);
    run_result run =
        run_disturbed(dir, {"FEB"}, disturbance{fault_op::list, c.k, 0});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(read_dir_files(dir), input) << c.what;
    remove_tree(dir);
  }
}

}  // namespace
