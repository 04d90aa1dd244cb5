#pragma once
// Whole runs of velkor with a chosen thread count, for comparing what they
// give and leave with the runs on one thread.

#include <string>
#include <utility>
#include <vector>

#include "support/salvage_scenario.h"
#include "support/velkor_run.h"

// The environment word that sets the thread count.
std::string threads_word(const std::string& count);

// What one run gave and left.
struct run_outcome {
  run_result run;
  dir_files files;
};

// Expects parallel to give and leave exactly what serial did.
void expect_same(const run_outcome& serial, const run_outcome& parallel,
                 const std::string& what);

// Runs the steps' command lines one after another in a directory laid
// from input, with VELKOR_THREADS=count; links (name -> target) are made
// beside the files first.
std::vector<run_outcome> run_steps(
    const dir_files& input,
    const std::vector<std::pair<std::string, std::string>>& links,
    const std::vector<std::vector<std::string>>& steps,
    const std::string& count);
