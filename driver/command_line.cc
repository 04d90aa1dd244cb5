#include "driver/command_line.h"

#include "analysis/collection.h"
#include "driver/console_text.h"
#include "platform/dir_search.h"
#include "platform/fatal.h"
#include "platform/path.h"

namespace {

bool is_switch(const char* argument) {
  return argument[0] == '-' || argument[0] == '/';
}

}  // namespace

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
  for (int i = 1; i < argc; ++i) scan_pattern(make_log_name(argv[i]));
}

void scan_pattern(const std::string& name) {
  path_parts prefix = split_host_path(name);
  prefix.name.clear();
  prefix.ext.clear();
  bool failed = false;
  std::vector<dir_entry> found = search_dir(name, &failed);
  if (failed) fatal(k_msg_cant_open_input, name);
  if (found.empty()) fatal(k_msg_file_not_found, name);
  for (const dir_entry& entry : found) {
    if ((entry.attrib & k_attr_not_file) != 0) continue;
    prefix.name = entry.name;
    std::string path = join_host_path(prefix);
    scan_file(path.c_str(), 1, "");
  }
}
