#pragma once
// Checking the command line and expanding log file names.

#include <string>
#include <string_view>
#include <vector>

// Returns only when the command line is accepted; otherwise ends the run
// through usage().
void parse_args(int argc, char** argv);

// Completes a file argument: a missing name becomes "*", a missing
// extension ".LOG".
std::string make_log_name(std::string_view argument);

// How a log file name fares in the command line's check.
enum class log_name_check { ok, unreadable, not_found, not_a_file };

// Checks a log file name as the command line is checked: its directory can
// be read, it matches an entry, and the first entry is a file. *first (when
// given) gets that entry's name.
log_name_check check_log_name(const std::string& name,
                              std::string* first = nullptr);

// Scans every file that every argument matches, as log files.
void scan_inputs(int argc, char** argv);

// Scans every file that one log file name matches.
void scan_pattern(const std::string& name);

// Scans every file that each of the log file names matches, in turn, as
// scan_pattern on each would; on several threads when worker_count()
// (platform/threads.h) allows and no fault is armed or watched.
void scan_patterns(const std::vector<std::string>& names);
