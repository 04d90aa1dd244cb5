#pragma once
// velkor-report's command line, read as GNU tools read theirs: options
// anywhere before "--", long ones by any unambiguous prefix.

#include <string>
#include <vector>

struct report_options {
  std::vector<std::string> directories;  // -C, in order: each from the last
  std::vector<std::string> logs;         // LOG arguments, in order
  bool json = false;
  bool help = false;
  bool version = false;
  std::string error;  // why the command line is refused; empty when not
};

// Reads the arguments after argv[0].
report_options parse_report_options(int argc, char** argv);
