#include "analysis/log_scan.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/string_pool.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/fault.h"
#include "platform/input_file.h"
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

struct found_fragment {
  scanned_fragment fragment;
  std::size_t marks_before = 0;  // the log's marks written before it
};

// What a worker found in one log.
struct log_result {
  std::vector<found_fragment> fragments;  // in file order
  mark_record marks;
  fault_tally calls;   // through the fault seam
  bool whole = false;  // scanned to its end, every mark kept
  bool ready = false;  // the worker is done with it
};

// The logs shared out, and the results not yet appended. Log k's result
// lies in slot k % slots.size(); a log is handed out only while its slot
// is free, which bounds what waits in memory.
struct log_pool {
  const std::vector<std::string>* paths = nullptr;
  std::size_t next = 0;  // the next log to hand out
  std::size_t turn = 0;  // the next log to append
  std::vector<log_result> slots;
  std::mutex lock;
  std::condition_variable handed;  // next or stop changed
  std::condition_variable done;    // a result is ready
  std::atomic<bool> stop{false};
};

void scan_log(const char* path, const std::atomic<bool>& stop, log_result* r) {
  r->marks.limit = log_marks_kept;
  out_mark_record = &r->marks;
  input_file file;
  if (open_input(&file, path)) {
    try {
      scanned_fragment s;
      while (!stop.load(std::memory_order_relaxed)) {
        int found = scan_fragment(&file, &s);
        if (file.error || r->marks.overflowed) break;
        if (found != 0) {
          r->fragments.push_back(
              found_fragment{std::move(s), r->marks.marks.size()});
        }
        if (file.eof) {
          r->whole = true;
          break;
        }
      }
    } catch (const std::bad_alloc&) {
      // Left to the program's thread, which fails as the run always has.
      r->whole = false;
    }
    close_input(&file);
  }
  out_mark_record = nullptr;
}

void work(log_pool* pool) {
  const std::size_t end = pool->paths->size();
  const std::size_t ahead = pool->slots.size();
  for (;;) {
    std::size_t k = 0;
    {
      std::unique_lock<std::mutex> hold(pool->lock);
      pool->handed.wait(hold, [&] {
        return pool->stop.load() || pool->next == end ||
               pool->next < pool->turn + ahead;
      });
      if (pool->stop.load() || pool->next == end) break;
      k = pool->next++;
    }
    log_result r;
    scan_log((*pool->paths)[k].c_str(), pool->stop, &r);
    r.calls = take_thread_fault_calls();
    r.ready = true;
    {
      const std::lock_guard<std::mutex> hold(pool->lock);
      pool->slots[k % ahead] = std::move(r);
    }
    pool->done.notify_all();
  }
  release_spare_input_buffers();
}

// The workers of one stretch of logs, stopped and joined however the
// stretch ends.
struct worker_team {
  log_pool* pool = nullptr;
  std::vector<std::thread> threads;

  worker_team() = default;
  worker_team(const worker_team&) = delete;
  worker_team& operator=(const worker_team&) = delete;
  ~worker_team() {
    {
      const std::lock_guard<std::mutex> hold(pool->lock);
      pool->stop.store(true);
    }
    pool->handed.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

// Writes marks[*written, upto) of a log.
void write_marks(const std::string& marks, std::size_t* written,
                 std::size_t upto) {
  if (upto == *written) return;
  out_text(std::string_view(marks).substr(*written, upto - *written));
  *written = upto;
}

// What scan_file(path, 1, "") does once the log has been scanned.
void append_log(const char* path, const log_result& r) {
  add_fault_calls(r.calls);
  const char* path_copy = nullptr;
  std::size_t written = 0;
  for (const found_fragment& found : r.fragments) {
    write_marks(r.marks.marks, &written, found.marks_before);
    if (path_copy == nullptr) {
      path_copy = intern_string(path);
      if (path_copy == nullptr) fatal(k_msg_out_of_memory);
    }
    const scanned_fragment& s = found.fragment;
    new_fragment_of_pooled_path(1, s.start_pos, s.end_pos, path_copy,
                                s.name.c_str(), s.first_line, s.last_line,
                                s.total_lines, s.part, s.part_count);
  }
  write_marks(r.marks.marks, &written, r.marks.marks.size());
}

// Scans and appends paths[first] on, on up to `threads` workers; returns the
// first log not appended: paths.size(), or one that a worker could not scan
// whole. The workers have stopped when it returns.
std::size_t scan_stretch(const std::vector<std::string>& paths,
                         std::size_t first, unsigned threads) {
  log_pool pool;
  pool.paths = &paths;
  pool.next = first;
  pool.turn = first;
  const std::size_t left = paths.size() - first;
  const std::size_t count = threads < left ? threads : left;
  pool.slots.resize(count * k_logs_ahead_per_thread);
  worker_team team;
  team.pool = &pool;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      team.threads.emplace_back(work, &pool);
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: then the log is scanned here
    }
  }
  if (team.threads.empty()) return first;
  const std::size_t ahead = pool.slots.size();
  for (std::size_t k = first; k < paths.size(); ++k) {
    log_result r;
    {
      std::unique_lock<std::mutex> hold(pool.lock);
      log_result& slot = pool.slots[k % ahead];
      pool.done.wait(hold, [&] { return slot.ready; });
      r = std::move(slot);
      slot = log_result{};
      pool.turn = k + 1;
    }
    pool.handed.notify_all();
    if (!r.whole) return k;
    append_log(paths[k].c_str(), r);
  }
  return paths.size();
}

}  // namespace

void scan_logs(const std::vector<std::string>& paths, unsigned threads) {
  // Made here, so that the workers only read the choice.
  (void)chosen_scan_way();
  std::size_t k = 0;
  while (k < paths.size()) {
    if (threads > 1 && paths.size() - k > 1) {
      k = scan_stretch(paths, k, threads);
      if (k == paths.size()) break;
    }
    scan_file(paths[k].c_str(), 1, "");
    ++k;
  }
}
