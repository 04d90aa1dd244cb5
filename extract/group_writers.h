#pragma once
// Threads that write groups' files ahead of the main thread, each file
// without a directory entry and without a word on the console, so that the
// main thread only names them and tells of them, in the groups' order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/fragment.h"
#include "platform/fault.h"
#include "platform/output_file.h"

// One group's file as a writer left it.
struct group_job {
  std::size_t index = 0;            // which group, in the pass's order
  const fragment* first = nullptr;  // the group's first fragment
  // Unnamed and held (hold_unnamed_output) when written, else as the
  // failure left it; fd -1 once the main thread took it.
  output_file out;
  std::int64_t dots = 0;          // separator lines copied: the marks to print
  bool carries_leftover = false;  // lines of a leftover went in
  fault_tally calls;              // the calls the writing made
  bool written = false;           // every call succeeded
  bool done = false;              // the writer is through with it
};

// The writers and the groups they work through in order, at most `window`
// of them taken and not yet passed by the main thread: group i is in job
// slot i % window, so memory does not grow with the groups.
struct group_writers {
  std::vector<const fragment*> firsts;  // each group's first fragment
  std::vector<group_job> jobs;          // window of them
  bool together = false;                // the groups stand together in the ring
  std::size_t window = 0;
  std::size_t kept_per_writer = 0;  // log descriptors each writer keeps
  std::mutex lock;
  std::condition_variable job_done;
  std::condition_variable room;
  std::size_t next = 0;  // the next job a writer takes
  std::size_t turn = 0;  // jobs before it the main thread has passed
  bool stopping = false;
  // Wake-ups cost more than writing a small file: a writer wakes the main
  // thread only when it waits for that very job, and the main thread wakes
  // the writers only once half the window is free again.
  std::size_t awaited = SIZE_MAX;  // the job the main thread waits for
  int writers_waiting = 0;         // writers asleep for room
  std::vector<std::thread> threads;
};

// Starts up to `threads` writers on the groups (firsts set), which stand
// together in the ring or not; returns how many started. Call after
// choosing the scan way and with the fault seam unwatched: writers count
// their calls apart.
int start_group_writers(group_writers* w, bool together, int threads);

// Waits until the writers are through with group i, the main thread's
// turn, and returns its job.
group_job* wait_for_group(group_writers* w, std::size_t i);

// The main thread is done with the job of its turn: the writers may take
// one more.
void pass_group_turn(group_writers* w);

// Stops the writers once their current jobs are through and closes every
// file the main thread did not take: none has an entry, so none is left.
void stop_group_writers(group_writers* w);
