#pragma once
// Files scanned whole on worker threads, ahead of the thread that runs the
// program, which takes their scans in order.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fault.h"
#include "scan/fragment_scanner.h"

// What a worker found in one file.
struct file_scan {
  std::vector<scanned_fragment> fragments;  // in file order
  // Per fragment, the file's marks written before it.
  std::vector<std::size_t> marks_before;
  mark_record marks;
  fault_tally calls;   // through the fault seam
  bool whole = false;  // scanned to its end, every mark kept
  bool ready = false;  // the worker is done with it
};

// Called on the program's thread with file k's scan, in the order of the
// files; it may take the scan apart.
using file_scan_taker = std::function<void(std::size_t k, file_scan* scan)>;

// Scans paths[first] on, on up to `threads` workers, with at most
// `ahead_per_thread` scans per thread waiting to be taken and at most
// `marks_kept` marks kept per file, and hands each to take. Returns the
// first file not taken: paths.size(), or one that a worker could not scan
// whole (a failing open or read, more marks than it keeps, no memory),
// which the caller scans again itself. The workers have stopped when it
// returns.
std::size_t scan_ahead(const std::vector<std::string>& paths, std::size_t first,
                       unsigned threads, std::size_t ahead_per_thread,
                       std::size_t marks_kept, const file_scan_taker& take);

// Writes the scan's marks from *written up to upto, and moves *written
// there: the marks of a file up to one of its fragments, or to its end.
void write_marks(const file_scan& scan, std::size_t* written, std::size_t upto);
