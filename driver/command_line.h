#pragma once
// Checking the command line and expanding log file names.

#include <string>
#include <string_view>

// Returns only when the command line is accepted; otherwise ends the run
// through usage().
void parse_args(int argc, char** argv);

// Completes a file argument: a missing name becomes "*", a missing
// extension ".LOG".
std::string make_log_name(std::string_view argument);

// Scans every file that every argument matches, as log files.
void scan_inputs(int argc, char** argv);

// Scans every file that one log file name matches.
void scan_pattern(const std::string& name);
