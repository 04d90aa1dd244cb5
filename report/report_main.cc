/*
 * Runs the report from command line to exit status: it prepares the console, reads the options,
 * changes directory, checks the log names and then surveys the groups. begin_survey, next_group
 * and end_survey share one walk and one view, and must run in that order. Text and JSON use the
 * same loop, which formats a group into a buffer that write_some empties as it grows. Bad options,
 * directories and log names end through refuse with status 2, before any group is described.
 */
#include "report/report_main.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/run_state.h"
#include "driver/command_line.h"
#include "platform/console.h"
#include "platform/current_dir.h"
#include "platform/fatal.h"
#include "platform/text_convert.h"
#include "report/json_report.h"
#include "report/options.h"
#include "report/readable.h"
#include "report/survey.h"
#include "report/text_report.h"

namespace {

inline constexpr const char* k_program = "velkor-report";

inline constexpr const char* k_help =
    "Usage: velkor-report [OPTION]... [LOG]...\n"
    "Tell what the download logs LOG and the leftover temporary files of the\n"
    "directory hold, which ish files are complete and which pieces are\n"
    "missing, and what the next 'velkor LOG...' run there will do.\n"
    "Nothing is written. With no LOG, describe the leftover files alone.\n"
    "\n"
    "LOG is a file name or a pattern with * and ? in its last component, as\n"
    "velkor takes them: a missing name becomes '*', a missing extension\n"
    "'.LOG'.\n"
    "\n"
    "  -C, --directory=DIR  work as if started in DIR\n"
    "      --json           print one JSON object instead of the text\n"
    "      --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Exit status: 0 when every file is complete, 1 when some file is\n"
    "incomplete, 2 on a usage error or a file that cannot be read.\n";

inline constexpr const char* k_version =
    "velkor-report (VELKOR) " VELKOR_PACKAGE_VERSION
    "\n"
    "Reads what velkor would read and writes nothing.\n";

// Flushes the buffered output first, so that it comes out ahead of the message, and returns the
// status for report_main to pass on.
int refuse(const std::string& what) {
  flush_console();
  err_text(std::string(k_program) + ": " + what + "\n");
  return 2;
}

// The log file names of the arguments, each checked as velkor checks its
// own: it must match an entry, and the first entry must be a file. Empty
// *why when all pass.
std::vector<std::string> checked_log_names(const std::vector<std::string>& args,
                                           std::string* why) {
  std::vector<std::string> names;
  for (const std::string& arg : args) {
    std::string name = make_log_name(arg);
    std::string first;
    // Cleared so that an unreadable entry is not explained by an errno left over from some earlier
    // call.
    errno = 0;
    switch (check_log_name(name, &first)) {
      case log_name_check::ok:
        break;
      case log_name_check::unreadable:
        *why = readable_path(name) + ": " +
               (errno != 0 ? std::strerror(errno) : "cannot be read");
        return {};
      case log_name_check::not_found:
        *why = readable_path(name) + ": no file matches";
        return {};
      case log_name_check::not_a_file:
        *why = readable_path(name) + ": its first match, " +
               readable_path(first) + ", is not a file";
        return {};
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Bars are drawn for a terminal alone; output sent to a file or a pipe gets none.
bar_style bars_for_stdout() {
  if (!stdout_is_terminal()) return bar_style::none;
  return console_is_utf8() ? bar_style::blocks : bar_style::ascii;
}

// Writes out what the report holds once it is large: a report of many
// groups is never held whole.
void write_some(std::string* out) {
  // Tested after a whole group has been added, so the buffer can pass 64 KiB by the size of that
  // group.
  if (out->size() < 64 * 1024) return;
  out_text(*out);
  out->clear();
}

}  // namespace

int report_main(int argc, char** argv) {
  // Here rather than in begin_survey: what comes before it already sets
  // fatal()'s way and holds the directory.
  reset_run_state();
  // Comes before the options are read, because refusals, help and version text already go through
  // the console.
  init_buffered_console();
  init_text_convert();
  end_fatal_as_reader(k_program);
  const report_options opts = parse_report_options(argc, argv);
  // An error outranks --help and --version: "--help --bogus" is refused with status 2.
  if (!opts.error.empty()) {
    return refuse(opts.error + " (see --help)");
  }
  if (opts.help) {
    out_text(k_help);
    flush_console();
    return 0;
  }
  if (opts.version) {
    out_text(k_version);
    flush_console();
    return 0;
  }
  // Applied in order, so "-C a -C b" ends in a/b. This has to precede the check of the log names,
  // which are looked up in the directory reached here.
  for (const std::string& dir : opts.directories) {
    if (!change_current_dir(dir.c_str())) {
      return refuse(readable_path(dir) + ": " + std::strerror(errno));
    }
  }
  std::string why;
  const std::vector<std::string> names = checked_log_names(opts.logs, &why);
  // An empty list also results when no LOG was given, so the message, not the list, tells a
  // failure.
  if (!why.empty()) return refuse(why);
  wait_for_current_dir();
  survey_walk walk;
  run_view view;
  begin_survey(names, &walk, &view);
  const bar_style bars = bars_for_stdout();
  std::string out;
  // Follows begin_survey because the head is written from the view which that call fills.
  if (opts.json) append_json_head(view, &out);
  // One object serves the whole walk; next_group resets it before describing the next group.
  group_view g;
  while (next_group(&walk, &view, &g)) {
    // Groups are numbered from 1 in walk order, so number 1 marks the first in the JSON.
    if (opts.json) {
      append_group_json(g, g.number == 1, &out);
    } else {
      append_group_text(view, g, bars, &out);
    }
    write_some(&out);
  }
  // Must come before the tail or summary, since the list of files to delete is filled here. The
  // views in g no longer hold afterwards.
  end_survey(&walk, &view);
  if (opts.json) {
    append_json_tail(view, &out);
  } else {
    append_text_summary(view, &out);
  }
  out_text(out);
  flush_console();
  // With no groups at all the status is 0. A stop predicted for the run does not change it; the
  // incomplete groups alone decide.
  return view.incomplete != 0 ? 1 : 0;
}
