#pragma once
// Scans the logs named on the command line, several at once.

#include <cstddef>
#include <string>
#include <vector>

// The marks a thread keeps of one log while earlier ones are appended:
// those of some 700 MiB of the benchmarks' logs, so that what waits in
// memory stays bounded. A log with more is scanned again, by the thread
// that runs the program. Tests lower it.
inline std::size_t log_marks_kept = std::size_t{1024} * 1024;

// Does what scan_file(path, 1, "") does for each of paths in turn, with the
// scans shared out to up to `threads` threads: the ring, the string pool,
// standard output and a fatal error come out as from the calls one after
// the other. The marks of a log may come all at once.
void scan_logs(const std::vector<std::string>& paths, unsigned threads);
