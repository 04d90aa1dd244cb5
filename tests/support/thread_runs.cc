/*
 * Runs velkor in a scratch directory with a chosen thread count and records status, output and
 * files after each step, so that two such records can be compared field by field.
 */
#include "support/thread_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

std::string threads_word(const std::string& count) {
  return "VELKOR_THREADS=" + count;
}

void expect_same(const run_outcome& serial, const run_outcome& parallel,
                 const std::string& what) {
  EXPECT_EQ(parallel.run.status, serial.run.status) << what;
  EXPECT_EQ(parallel.run.out, serial.run.out) << what;
  EXPECT_EQ(parallel.run.err, serial.run.err) << what;
  EXPECT_EQ(parallel.files, serial.files) << what;
}

std::vector<run_outcome> run_steps(
    const dir_files& input,
    const std::vector<std::pair<std::string, std::string>>& links,
    const std::vector<std::vector<std::string>>& steps,
    const std::string& count) {
  const std::string dir = make_scratch_dir();
  put_files(dir, input);
  for (const auto& [name, target] : links) {
    // A relative target is resolved from dir, where the link stands.
    EXPECT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0) << name;
  }
  std::vector<run_outcome> outcomes;
  // The steps share dir, so each run sees what the earlier ones left. Symbolic links do not appear
  // in the recorded files.
  for (const std::vector<std::string>& args : steps) {
    run_outcome o;
    o.run = run_velkor(dir, args, {threads_word(count)});
    o.files = read_dir_files(dir);
    outcomes.push_back(o);
  }
  remove_tree(dir);
  return outcomes;
}
