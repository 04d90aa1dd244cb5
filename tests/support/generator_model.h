#pragma once
// A model of a salvaging run over the files of a corpus (generator.h): the
// fragments scanning finds, and what one run leaves in a directory and
// writes to the console. It follows the program's documented rules step by
// step, sharing no code with it, so that it can judge the program.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/generator.h"

// One fragment as the scanner reports it, and whether every line that it
// claims is that line of that part, unaltered.
struct gen_fragment {
  std::string name;
  std::int16_t part = 0, part_count = 0;
  std::int32_t first = 0, last = 0, total = 0;
  std::size_t start = 0, end = 0;  // line indexes into the gen_vfile
  bool clean = false;
  std::int32_t file = -1;  // the corpus file of that name, -1 none
};

// The fragments that scanning the file yields, in file order.
std::vector<gen_fragment> gen_scan_file(const gen_corpus& corpus,
                                        const gen_vfile& file);

struct gen_run_result {
  std::string console;               // standard output, progress marks included
  std::vector<std::string> results;  // its result lines, without "\n"
  bool no_new = false;               // ended with "No new ish file"
  bool fatal = false;                // ended by a fatal copy failure
  // Ish file names with two fragments of one part that still overlap after
  // trimming, so that grouping cannot join them.
  std::set<std::string> overlapping;
};

// Applies one run with these log paths (in scan order, names in dir) to dir,
// as the program would run with dir as its current directory.
gen_run_result gen_simulate_run(const gen_corpus& corpus, gen_dir& dir,
                                const std::vector<std::string>& logs);

// The bytes of a file that a run wrote: its ish lines, each ending in "\n".
std::string gen_file_text(const gen_corpus& corpus, const gen_vfile& file);

// Every entry of dir but the corpus's logs, with its bytes: the leftovers
// still there and the files that runs wrote.
std::map<std::string, std::string> gen_dir_texts(const gen_corpus& corpus,
                                                 const gen_dir& dir);

// For every file: one run over all logs, leftovers beside them, finishes
// NAME.ISH with exactly the original lines. The run's sort is quadratic in
// fragments, as the program's is: meant for test-sized corpora.
std::vector<bool> gen_recovered_files(const gen_corpus& corpus);

// One entry of gen_recovered_files; each call models the whole run.
bool fully_covered(const gen_corpus& corpus, std::size_t file);

// The simpler claim: every line of every part lies in some fragment of a
// log or leftover that claims it correctly. Needed for recovery, not enough.
bool gen_lines_covered(const gen_corpus& corpus, std::size_t file);

// Which defects the postings of a file carry, for tests that set such files
// apart.
struct gen_file_touch {
  bool lost = false;       // a posting misses lines
  bool corrupted = false;  // a posting has an altered line
  bool see_below = false;  // a posting follows "<<< see below"
  bool unclean = false;    // some scanned fragment claims its lines wrongly
  bool partial = false;    // captured from or to mid-part
};
gen_file_touch gen_touch(const gen_corpus& corpus, std::size_t file);
