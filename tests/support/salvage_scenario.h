#pragma once
// Runs of the program one after another in one directory, as a user makes
// them over the months, and the checks that tell whether a disturbed run
// (a failing file operation, a killed process) lost anything.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "support/velkor_run.h"

// A directory's regular files: name -> contents.
using dir_files = std::map<std::string, std::string>;

// One run: the logs that arrived since the last one, the logs the user has
// deleted since (their lines now live only in what the program wrote), and
// the command line.
struct scenario_step {
  dir_files add;
  std::vector<std::string> drop;
  std::vector<std::string> args;
};

struct scenario {
  std::string name;
  std::vector<scenario_step> steps;
};

// Three months of downloads: a file cut over two logs, a two-part posting,
// a file found again complete, a file completed from a leftover in the third
// run. Each log is deleted after its run, so that the leftovers alone hold
// its lines.
scenario three_months_scenario();

// A posting in three parts spread over three logs with repeats, in runs of
// their own, and a log named twice on one command line.
scenario three_parts_scenario();

// One file longer than the output buffer, so that writes fail mid-file.
scenario long_file_scenario();

// The directory a step runs in: the state left before it, with the step's
// logs added and its dropped logs removed.
dir_files step_input(const dir_files& before, const scenario_step& step);

// The states after each step of an undisturbed run of the scenario
// (states[0] is the empty start, states[i] after step i).
std::vector<dir_files> clean_states(const scenario& s);

// Replaces dir's files by these.
void put_files(const std::string& dir, const dir_files& files);

// The calls that a run made through the fault seam, in order; recorded in
// memory shared with the forked child.
struct call_trace {
  std::vector<fault_op> ops;
  long count(fault_op op) const;
};

// What a run in a child is disturbed by: nothing, one failing call, or a
// SIGKILL just before the n-th call of any kind.
struct disturbance {
  fault_op op = fault_op::kinds;  // count_: no failing call
  long k = 0;
  long kill_at = 0;  // 0: none
};

// Runs velkor_main with args in dir in a forked child, disturbed as given,
// and records the calls it made. status is -1 when the child was killed.
run_result run_disturbed(const std::string& dir,
                         const std::vector<std::string>& args,
                         const disturbance& d, call_trace* trace = nullptr);

// The ish lines (by the copy templates) of every file: whatever holds them,
// a log, a leftover or a finished file.
std::set<std::string> ish_lines(const dir_files& files);

// Empty when every ish line of before is still somewhere in after, else the
// first line that is not, and where it was.
std::string lost_line(const dir_files& before, const dir_files& after);

// NAME.ISH and NAME.I00 to NAME.I99.
bool is_finished_name(const std::string& name);
// NAME.%00 to NAME.%99.
bool is_temporary_name(const std::string& name);

// Empty when the run ended with status 0, or with status 1 and, on standard
// error, the banner and one of the program's fatal messages; else why not.
std::string check_outcome(const run_result& run);

// How the finished files of a directory compare with those of an
// undisturbed run, shape by shape.
struct finish_comparison {
  bool same = false;            // the same names and contents
  bool kept_temporary = false;  // missing, but held whole by a NAME.%NN
  bool finished_twice = false;  // present again under another NAME.Inn
  bool unfinished = false;      // missing, its lines all in NAME.%NN files
  bool repeated_line = false;   // present, but a line stands twice in a row
  bool different = false;       // anything else: a failure
  std::string detail;
};

// Compares the finished files of got with those of want.
finish_comparison compare_finished(const dir_files& got, const dir_files& want);

// What a disturbed run left on disk that the undisturbed run would not
// have, and which explains a shape.
struct run_leftovers {
  // A new temporary file holding a complete file of the undisturbed run:
  // finished but not renamed.
  bool complete_temporary = false;
  // A leftover that the undisturbed run deleted and that is still there:
  // the clean-up did not run or did not delete it.
  bool consumed_leftover = false;
  // A new temporary file that the undisturbed run would not have written:
  // part of a copy cut short, or a group split by trimming that stopped.
  bool unexpected_temporary = false;
  // A file finished by the disturbed run: a rerun of the same logs makes it
  // again, since a log's lines are new to every run that scans it (and so
  // are the repeats that trimming, stopped, did not remove).
  bool finished_file = false;
};

// Compares the directory after a disturbed run (input: before it) with the
// directory after the undisturbed one.
run_leftovers what_was_left(const dir_files& input, const dir_files& after,
                            const dir_files& clean_after);

// Empty when every shape of c is explained by what the disturbed run left.
std::string unexplained_shape(const finish_comparison& c,
                              const run_leftovers& left);

// The shapes of c in words, for the tallies.
std::string shape_name(const finish_comparison& c);

const char* fault_op_name(fault_op op);

// The undisturbed states of a scenario, computed once per test program.
const std::vector<dir_files>& states_of(const scenario& s);

// Counts of the outcomes of many disturbed runs and of the shapes of the
// finished files after the rerun and at the end, with one example of each.
struct disturbance_tally {
  long runs = 0;
  long exit_zero = 0;
  long exit_one = 0;
  long killed = 0;
  std::map<std::string, long> shapes;
  std::map<std::string, std::string> examples;

  void note(const std::string& when, const finish_comparison& c,
            const std::string& what);
  void print(const std::string& title) const;
};

// Runs step `step` (1-based) of s in dir from its undisturbed start,
// disturbed by d; then, unless that changed nothing, reruns the step and
// runs the later steps undisturbed. Checks (as test expectations) that the
// disturbed run ended as it may (killed when d kills it, else status 0 or
// a fatal message), that no run loses a line, and that the finished files
// after the rerun and at the end are those of the undisturbed scenario but
// for shapes whose cause the disturbed run left on disk.
void check_disturbed_step(const std::string& dir, const scenario& s,
                          std::size_t step, const disturbance& d,
                          const std::string& what, disturbance_tally* t);

// A fresh directory for runs: in memory when /dev/shm exists, where the
// program's fsync calls cost nothing.
std::string make_run_dir();
