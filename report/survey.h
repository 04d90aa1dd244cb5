#pragma once
// The phases of a velkor run, read-only: scanning, ordering, trimming and
// grouping with the program's own code, and the plan of what its
// extraction and clean-up would then do, group by group.

#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/fragment.h"
#include "extract/temp_name.h"
#include "report/model.h"

// A walk over the groups of the ring, with what the planned extraction has
// decided so far.
struct survey_walk {
  const fragment* next = nullptr;  // the next group's first; null: done
  name_memo memo;                  // the extraction's names, planned
  bool planning = false;           // the run still extracts
  bool writable = true;            // the directory takes new entries
  std::string temp;
  // Leftover files by whether their lines go into a new file.
  std::unordered_set<std::string_view> carried;
  std::unordered_set<std::string_view> held_back;
};

// Runs the phases that a velkor run with these log file names (completed as
// its arguments are) runs in the current directory, and leaves the ring for
// the walk. With no log file name only the leftovers are read. Nothing is
// written to disk; what the phases would print is thrown away. A file that
// cannot be read ends the process through fatal(). The run's state must be
// as reset_run_state (analysis/run_state.h) leaves it.
void begin_survey(const std::vector<std::string>& log_names, survey_walk* walk,
                  run_view* view);

// Describes the next group into *g, as the run would extract it. False when
// every group has been described.
bool next_group(survey_walk* walk, run_view* view, group_view* g);

// After the last group: the leftovers the clean-up deletes. Empties the
// ring; the views of the walk no longer hold.
void end_survey(survey_walk* walk, run_view* view);
