#pragma once
// Collects the fragments of log files and of leftover temporary files.

#include <cstddef>
#include <cstdint>

// Scans one file to its end and appends its fragments to the ring. With
// is_new 0 only fragments named name_filter are kept. A file that cannot be
// opened or read is fatal.
void scan_file(const char* path, std::int16_t is_new, const char* name_filter);

// Scans the leftover temporary files of the current directory for the names
// of the fragments in the ring.
void scan_leftovers();

// The marks a thread keeps of one leftover it scans for scan_leftovers: a
// file with more is scanned again by the thread that runs the program.
// Tests lower it.
inline std::size_t leftover_marks_kept = std::size_t{1024} * 1024;

// Scans every leftover temporary file of the current directory for
// fragments of any name, appended as from leftovers (fr_is_new 0): what the
// directory holds before any log is read.
void scan_all_leftovers();
