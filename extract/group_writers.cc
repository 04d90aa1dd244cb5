#include "extract/group_writers.h"

#include <algorithm>
#include <system_error>

#include "extract/group_copy.h"
#include "platform/input_file.h"

namespace {

// Descriptors of logs that each writer keeps open: few logs hold the
// fragments of many groups, and a writer that keeps fewer than its groups
// come from opens them again and again. Together the writers keep at most
// half of what the pass's own cache may, which leaves the process room for
// its own files; at least this many each.
constexpr std::size_t k_least_kept_per_writer = 32;

std::size_t kept_per_writer(int threads) {
  const std::size_t share =
      input_cache_default_limit() / (2 * static_cast<std::size_t>(threads));
  return std::max(share, k_least_kept_per_writer);
}

void write_group(input_cache* inputs, bool together, group_job* job) {
  // The file goes where its temporary name will put it; only the
  // directory counts, and a temporary name is always made here: it is the
  // announced name's base alone, which never holds a '/'.
  if (!create_unnamed_output_only(&job->out, ".%00")) return;
  const group_copy_result copied =
      copy_group(inputs, &job->out, job->first, together,
                 &job->carries_leftover, &job->dots);
  // The file is readied for the clean-up's sync at its turn, by the main
  // thread: a file made ahead and then dropped must not be kept open.
  job->written =
      copied.how == group_copy::copied && hold_unnamed_output(&job->out);
}

void run_writer(group_writers* w) {
  input_cache inputs;
  inputs.limit = w->kept_per_writer;
  inputs.limit_known = true;
  for (;;) {
    std::size_t i = 0;
    {
      std::unique_lock<std::mutex> held(w->lock);
      if (!w->stopping && w->next < w->firsts.size() &&
          w->next >= w->turn + w->window) {
        ++w->writers_waiting;
        w->room.wait(held, [w] {
          return w->stopping || w->next + w->window / 2 < w->turn + w->window;
        });
        --w->writers_waiting;
      }
      if (w->stopping || w->next >= w->firsts.size()) break;
      i = w->next++;
      // The slot's last group was passed by the main thread.
      group_job& slot = w->jobs[i % w->window];
      slot = group_job{};
      slot.index = i;
      slot.first = w->firsts[i];
    }
    group_job* job = &w->jobs[i % w->window];
    write_group(&inputs, w->together, job);
    job->calls = take_thread_fault_calls();
    bool awaited = false;
    {
      const std::lock_guard<std::mutex> held(w->lock);
      job->done = true;
      awaited = w->awaited == i;
    }
    if (awaited) w->job_done.notify_one();
  }
  close_input_cache(&inputs);
  release_spare_input_buffers();
  release_spare_output_buffer();
}

}  // namespace

int start_group_writers(group_writers* w, bool together, int threads) {
  w->together = together;
  // Enough files ahead that no writer waits for the main thread's naming,
  // few enough that their descriptors stay a handful.
  w->window = std::max<std::size_t>(16, static_cast<std::size_t>(threads) * 4);
  w->jobs.assign(w->window, group_job{});
  if (threads > 0) w->kept_per_writer = kept_per_writer(threads);
  w->threads.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // A process allowed no more threads is served by those it has.
    try {
      w->threads.emplace_back(run_writer, w);
    } catch (const std::system_error&) {
      break;
    }
  }
  return static_cast<int>(w->threads.size());
}

group_job* wait_for_group(group_writers* w, std::size_t i) {
  group_job* job = &w->jobs[i % w->window];
  std::unique_lock<std::mutex> held(w->lock);
  w->awaited = i;
  w->job_done.wait(held, [job, i] { return job->index == i && job->done; });
  w->awaited = SIZE_MAX;
  return job;
}

void pass_group_turn(group_writers* w) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> held(w->lock);
    ++w->turn;
    wake =
        w->writers_waiting > 0 && w->next + w->window / 2 < w->turn + w->window;
  }
  if (wake) w->room.notify_all();
}

void stop_group_writers(group_writers* w) {
  {
    const std::lock_guard<std::mutex> held(w->lock);
    w->stopping = true;
  }
  w->room.notify_all();
  for (std::thread& t : w->threads) t.join();
  w->threads.clear();
  for (group_job& job : w->jobs) {
    if (job.out.fd >= 0 || job.out.buf != nullptr) end_held_output(&job.out);
  }
}
