#include "analysis/log_scan.h"

#include <cstddef>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/scan_ahead.h"
#include "analysis/string_pool.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/fault.h"
#include "scan/fragment_scanner.h"
#include "scan/scan_way.h"

// A worker scans a whole log into memory; the thread that runs the
// program appends the logs' fragments and writes their marks in the order
// of the logs. A log that a worker could not scan to its end (a failing
// open or read, or more marks than it keeps) is scanned again there, by
// scan_file, once the workers have stopped: it then fails, or goes on, as
// the run always did, after the same output.

namespace {

// The logs handed out beyond the one appended next, per thread.
constexpr std::size_t k_logs_ahead_per_thread = 2;

// What scan_file(path, 1, "") does once the log has been scanned.
void append_log(const char* path, const file_scan& r) {
  add_fault_calls(r.calls);
  const char* path_copy = nullptr;
  std::size_t written = 0;
  for (std::size_t j = 0; j < r.fragments.size(); ++j) {
    write_marks(r, &written, r.marks_before[j]);
    if (path_copy == nullptr) {
      path_copy = intern_string(path);
      if (path_copy == nullptr) fatal(k_msg_out_of_memory);
    }
    const scanned_fragment& s = r.fragments[j];
    new_fragment_of_pooled_path(1, s.start_pos, s.end_pos, path_copy,
                                s.name.c_str(), s.first_line, s.last_line,
                                s.total_lines, s.part, s.part_count);
  }
  write_marks(r, &written, r.marks.marks.size());
}

}  // namespace

void scan_logs(const std::vector<std::string>& paths, unsigned threads) {
  // Made here, so that the workers only read the choice.
  (void)chosen_scan_way();
  std::size_t k = 0;
  while (k < paths.size()) {
    if (threads > 1 && paths.size() - k > 1) {
      k = scan_ahead(paths, k, threads, k_logs_ahead_per_thread, log_marks_kept,
                     [&](std::size_t i, file_scan* r) {
                       append_log(paths[i].c_str(), *r);
                     });
      if (k == paths.size()) break;
    }
    scan_file(paths[k].c_str(), 1, "");
    ++k;
  }
}
