#include "driver/command_line.h"

#include <cerrno>

#include "analysis/collection.h"
#include "analysis/log_scan.h"
#include "driver/console_text.h"
#include "platform/dir_search.h"
#include "platform/fatal.h"
#include "platform/fault.h"
#include "platform/path.h"
#include "platform/threads.h"

namespace {

// A leading slash counts too, so /tmp/A.LOG is taken for a switch.
bool is_switch(const char* argument) {
  return argument[0] == '-' || argument[0] == '/';
}

}  // namespace

// Fills in only what the argument lacks: RUN becomes RUN.LOG, while RUN.TXT stays as it is.
std::string make_log_name(std::string_view argument) {
  path_parts parts = split_host_path(argument);
  if ((parts.flags & k_path_name) == 0) parts.name = "*";
  if ((parts.flags & k_path_extension) == 0) parts.ext = ".LOG";
  return join_host_path(parts);
}

void parse_args(int argc, char** argv) {
  bool seen_file = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (is_switch(argument)) {
      char letter = argument[1];
      if (letter == '?' || letter == 'H' || letter == 'h') usage(nullptr);
      usage("Unknown option switch");
    }
    seen_file = true;
    std::string log_name = make_log_name(argument);
    switch (check_log_name(log_name)) {
      case log_name_check::ok:
        break;
      // A directory that cannot be read is not one without the file.
      case log_name_check::unreadable:
        fatal(k_msg_cant_open_input, log_name);
      case log_name_check::not_found:
        usage("Input file not found");
      case log_name_check::not_a_file:
        usage("Illigal input file name");
    }
  }
  if (!seen_file) usage(nullptr);
}

log_name_check check_log_name(const std::string& name, std::string* first) {
  bool failed = false;
  const std::vector<dir_entry> found = search_dir(name, &failed);
  if (failed) return log_name_check::unreadable;
  if (found.empty()) return log_name_check::not_found;
  if (first != nullptr) *first = found.front().name;
  // Only the first entry decides, as the check has always done.
  if ((found.front().attrib & k_attr_not_file) != 0) {
    return log_name_check::not_a_file;
  }
  return log_name_check::ok;
}

void scan_inputs(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.push_back(make_log_name(argv[i]));
  scan_patterns(names);
}

namespace {

// The files that name matches, as paths in *paths; the fatal message for
// the search when it fails or finds nothing, else null.
const char* list_logs(const std::string& name,
                      std::vector<std::string>* paths) {
  path_parts prefix = split_host_path(name);
  prefix.name.clear();
  prefix.ext.clear();
  bool failed = false;
  std::vector<dir_entry> found = search_dir(name, &failed);
  if (failed) return k_msg_cant_open_input;
  if (found.empty()) return k_msg_file_not_found;
  for (const dir_entry& entry : found) {
    if ((entry.attrib & k_attr_not_file) != 0) continue;
    prefix.name = entry.name;
    paths->push_back(join_host_path(prefix));
  }
  return nullptr;
}

}  // namespace

void scan_pattern(const std::string& name) {
  std::vector<std::string> paths;
  const char* failure = list_logs(name, &paths);
  if (failure != nullptr) fatal(failure, name);
  for (const std::string& path : paths) scan_file(path.c_str(), 1, "");
}

void scan_patterns(const std::vector<std::string>& names) {
  const int threads = worker_count();
  // A watched seam counts its calls in the order they are made, which only
  // the scans one after the other keep.
  if (threads <= 1 || fault_state::watched) {
    for (const std::string& name : names) scan_pattern(name);
    return;
  }
  // The directory does not change while the logs are read: the names are
  // all searched first, and a search that fails ends the run where it
  // would have, after the logs before it.
  std::vector<std::string> paths;
  const char* failure = nullptr;
  const std::string* failed_name = nullptr;
  int failure_errno = 0;
  for (const std::string& name : names) {
    failure = list_logs(name, &paths);
    if (failure != nullptr) {
      failed_name = &name;
      failure_errno = errno;
      break;
    }
  }
  scan_logs(paths, static_cast<unsigned>(threads));
  if (failure != nullptr) {
    // velkor-report's message tells the search's reason, not the scans'.
    errno = failure_errno;
    fatal(failure, *failed_name);
  }
}
