#include "analysis/scan_ahead.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/input_file.h"

namespace {

// The files shared out, and the scans not yet taken. File k's scan lies in
// slot k % slots.size(); a file is handed out only while its slot is free,
// which bounds what waits in memory.
struct scan_pool {
  const std::vector<std::string>* paths = nullptr;
  std::size_t marks_kept = 0;
  std::size_t next = 0;  // the next file to hand out
  std::size_t turn = 0;  // the next file to take
  // Waking a thread for every file would cost more than scanning a small
  // one: the workers held up by full slots wait until half are free, and
  // the taker is woken only by the scan it waits for.
  std::size_t idle = 0;  // workers waiting for a free slot
  bool taker_waits = false;
  std::vector<file_scan> slots;
  std::mutex lock;
  std::condition_variable handed;  // next or stop changed
  std::condition_variable done;    // a scan is ready
  std::atomic<bool> stop{false};
};

void scan_one(const char* path, const std::atomic<bool>& stop, file_scan* r) {
  out_mark_record = &r->marks;
  input_file file;
  if (open_input(&file, path)) {
    try {
      scanned_fragment s;
      while (!stop.load(std::memory_order_relaxed)) {
        int found = scan_fragment(&file, &s);
        if (file.error || r->marks.overflowed) break;
        if (found != 0) {
          r->marks_before.push_back(r->marks.marks.size());
          r->fragments.push_back(std::move(s));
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

void work(scan_pool* pool) {
  const std::size_t end = pool->paths->size();
  const std::size_t ahead = pool->slots.size();
  for (;;) {
    std::size_t k = 0;
    {
      std::unique_lock<std::mutex> hold(pool->lock);
      ++pool->idle;
      pool->handed.wait(hold, [&] {
        return pool->stop.load() || pool->next == end ||
               pool->next < pool->turn + ahead;
      });
      --pool->idle;
      if (pool->stop.load() || pool->next == end) break;
      k = pool->next++;
    }
    file_scan r;
    r.marks.limit = pool->marks_kept;
    scan_one((*pool->paths)[k].c_str(), pool->stop, &r);
    r.calls = take_thread_fault_calls();
    r.ready = true;
    bool wanted = false;
    {
      const std::lock_guard<std::mutex> hold(pool->lock);
      pool->slots[k % ahead] = std::move(r);
      wanted = pool->taker_waits && k == pool->turn;
    }
    if (wanted) pool->done.notify_one();
  }
  release_spare_input_buffers();
}

// The workers of one stretch of files, stopped and joined however the
// stretch ends.
struct worker_team {
  scan_pool* pool = nullptr;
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

}  // namespace

std::size_t scan_ahead(const std::vector<std::string>& paths, std::size_t first,
                       unsigned threads, std::size_t ahead_per_thread,
                       std::size_t marks_kept, const file_scan_taker& take) {
  scan_pool pool;
  pool.paths = &paths;
  pool.marks_kept = marks_kept;
  pool.next = first;
  pool.turn = first;
  const std::size_t left = paths.size() - first;
  const std::size_t count = threads < left ? threads : left;
  pool.slots.resize(count * ahead_per_thread);
  worker_team team;
  team.pool = &pool;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      team.threads.emplace_back(work, &pool);
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: then the file is scanned by the caller
    }
  }
  if (team.threads.empty()) return first;
  const std::size_t ahead = pool.slots.size();
  for (std::size_t k = first; k < paths.size(); ++k) {
    file_scan r;
    bool wake = false;
    {
      std::unique_lock<std::mutex> hold(pool.lock);
      file_scan& slot = pool.slots[k % ahead];
      pool.taker_waits = true;
      pool.done.wait(hold, [&] { return slot.ready; });
      pool.taker_waits = false;
      r = std::move(slot);
      slot = file_scan{};
      pool.turn = k + 1;
      wake = pool.idle > 0 && pool.next < pool.turn + ahead &&
             2 * (pool.turn + ahead - pool.next) >= ahead;
    }
    if (wake) pool.handed.notify_all();
    if (!r.whole) return k;
    take(k, &r);
  }
  return paths.size();
}

void write_marks(const file_scan& scan, std::size_t* written,
                 std::size_t upto) {
  if (upto == *written) return;
  out_text(
      std::string_view(scan.marks.marks).substr(*written, upto - *written));
  *written = upto;
}
