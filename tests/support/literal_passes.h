#pragma once
// Plain, literal versions of the passes that ask the directory again and
// again: the leftover search, the choice of temporary and final names, the
// extraction pass that uses them, and a whole run made of literal passes.
// Slow on purpose; tests and benchmarks run them beside the program's.

#include <string>

// Per fragment of the ring a directory search, per entry a walk of the ring,
// and a scan of every leftover file that has not given fragments yet.
void literal_scan_leftovers();

// One existence test per candidate NAME.%00 to NAME.%99.
int literal_make_temp_name(const char* name, std::string* path);

// NAME.ISH, then NAME.I00 to NAME.I99, one existence test each.
void literal_finish_ish_file(const std::string& temp);

// The program's extraction (a file that carries a leftover's lines is made
// durable first), with the two above and a walk of the whole ring per group.
void literal_extract_groups();

// The program's run with the literal sort, leftover search, trimming,
// grouping and extraction in place of its own.
int literal_velkor_main(int argc, char** argv);
