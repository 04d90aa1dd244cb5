#pragma once
// The phases of a velkor run, read-only: scanning, ordering, trimming and
// grouping with the program's own code, and the plan of what its
// extraction and clean-up would then do.

#include <string>
#include <vector>

#include "report/model.h"

// Runs the phases that a velkor run with these log file names (completed as
// its arguments are) runs in the current directory, and describes every
// group, with what that run would write, print and delete. With no log
// file name the leftovers alone are described. Nothing is written to disk;
// what the phases would print is thrown away. A file that cannot be read
// ends the process through fatal().
run_view survey(const std::vector<std::string>& log_names);
