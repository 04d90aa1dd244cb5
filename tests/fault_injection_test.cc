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
  std::size_t step;  // 1-based
};

const std::vector<dir_files>& states_of(const scenario& s) {
  static std::map<std::string, std::vector<dir_files>> cache;
  auto found = cache.find(s.name);
  if (found == cache.end())
    found = cache.emplace(s.name, clean_states(s)).first;
  return found->second;
}

finish_comparison same_files() {
  finish_comparison c;
  c.same = true;
  return c;
}

// Counts of outcomes and shapes, with one example of each shape.
struct tally {
  long faults = 0;
  long exit_zero = 0;
  long exit_one = 0;
  std::map<std::string, long> shapes;
  std::map<std::string, std::string> examples;

  void note(const std::string& when, const finish_comparison& c,
            const std::string& what) {
    std::string key = when + ": " + shape_name(c);
    ++shapes[key];
    if (!c.same && examples.count(key) == 0)
      examples[key] = what + ": " + c.detail;
  }

  void print(const std::string& title, std::size_t calls) const {
    std::printf(
        "%s: %ld faults injected over %zu calls; %ld ended with "
        "status 0, %ld with status 1\n",
        title.c_str(), faults, calls, exit_zero, exit_one);
    for (const auto& [key, n] : shapes) {
      auto example = examples.find(key);
      std::printf("  %s: %ld%s%s\n", key.c_str(), n,
                  example != examples.end() ? ", e.g. " : "",
                  example != examples.end() ? example->second.c_str() : "");
    }
  }
};

// Runs the scenario's steps from index `from` on undisturbed in dir, each
// checked; returns the final state.
dir_files run_rest(const std::string& dir, const scenario& s, std::size_t from,
                   const std::string& what) {
  dir_files state = read_dir_files(dir);
  for (std::size_t i = from; i < s.steps.size(); ++i) {
    dir_files input = step_input(state, s.steps[i]);
    put_files(dir, input);
    run_result run = run_disturbed(dir, s.steps[i].args, disturbance{});
    state = read_dir_files(dir);
    EXPECT_EQ(run.status, 0) << what << ", later step " << i + 1 << run.err;
    EXPECT_EQ(lost_line(input, state), "") << what << ", later step " << i + 1;
  }
  return state;
}

class fault_injection : public ::testing::TestWithParam<step_case> {};

TEST_P(fault_injection, every_call_of_every_kind_fails_in_turn) {
  const step_case& c = GetParam();
  scenario s = c.make();
  const std::vector<dir_files>& states = states_of(s);
  const scenario_step& step = s.steps[c.step - 1];
  const dir_files& clean_after = states[c.step];
  dir_files input = step_input(states[c.step - 1], step);

  std::string dir = make_run_dir();
  put_files(dir, input);
  call_trace trace;
  ASSERT_EQ(run_disturbed(dir, step.args, disturbance{}, &trace).status, 0);
  ASSERT_EQ(read_dir_files(dir), clean_after) << "the run is not repeatable";

  tally t;
  for (int o = 0; o < static_cast<int>(fault_op::count_); ++o) {
    auto op = static_cast<fault_op>(o);
    for (long k = 1; k <= trace.count(op); ++k) {
      std::string what = s.name + " step " + std::to_string(c.step) + ", " +
                         fault_op_name(op) + " call " + std::to_string(k) +
                         " fails";
      put_files(dir, input);
      run_result run = run_disturbed(dir, step.args, disturbance{op, k, 0});
      dir_files after = read_dir_files(dir);
      ++t.faults;
      ++(run.status == 0 ? t.exit_zero : t.exit_one);
      EXPECT_EQ(check_outcome(run), "") << what;
      EXPECT_EQ(lost_line(input, after), "") << what;
      run_leftovers left = what_was_left(input, after, clean_after);
      if (run.status == 0) {
        EXPECT_EQ(unexplained_shape(compare_finished(after, clean_after), left),
                  "")
            << what;
      }
      // Runs are repeatable: a failure that changed nothing is followed by
      // the run that never failed.
      if (after == input) {
        t.note("after the rerun", same_files(), what);
        t.note("at the end", same_files(), what);
        continue;
      }

      run_result rerun = run_disturbed(dir, step.args, disturbance{});
      dir_files again = read_dir_files(dir);
      std::string story = what + " (status " + std::to_string(run.status) +
                          " " + run.err + ")\nfailing run:\n" + run.out +
                          "\nrerun:\n" + rerun.out;
      EXPECT_EQ(rerun.status, 0) << story << rerun.err;
      EXPECT_EQ(lost_line(after, again), "") << story;
      finish_comparison m = compare_finished(again, clean_after);
      EXPECT_EQ(unexplained_shape(m, left), "") << story;
      t.note("after the rerun", m, what);
      // A rerun that ends where the undisturbed run ended is followed by the
      // undisturbed later steps.
      if (again == clean_after) {
        t.note("at the end", same_files(), what);
        continue;
      }

      dir_files end = run_rest(dir, s, c.step, what);
      m = compare_finished(end, states.back());
      EXPECT_EQ(unexplained_shape(m, left), "") << story << "\nat the end";
      t.note("at the end", m, what);
    }
  }
  remove_tree(dir);
  t.print(s.name + " step " + std::to_string(c.step), trace.ops.size());
}

INSTANTIATE_TEST_SUITE_P(scenarios, fault_injection,
                         ::testing::Values(step_case{three_months_scenario, 1},
                                           step_case{three_months_scenario, 2},
                                           step_case{three_months_scenario, 3},
                                           step_case{three_parts_scenario, 1},
                                           step_case{three_parts_scenario, 2},
                                           step_case{three_parts_scenario, 3},
                                           step_case{long_file_scenario, 1}),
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
