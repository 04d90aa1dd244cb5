#pragma once
// What the report knows of a directory and its logs: every group as the
// phases leave it, and what the next run does with each. Groups are
// described one at a time, so that the report holds no more than the run's
// own ring.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Ish line numbers first to last, both included.
struct line_range {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// One fragment of a group: where its lines are.
struct piece_view {
  std::string_view file;  // as the run opens it; the ring's copy
  bool is_new = false;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  std::int64_t start = 0;  // byte offsets in file: [start, end)
  std::int64_t end = 0;
};

// The fragments of one part within a group.
struct part_view {
  std::int16_t part = -1;  // -1 not split into parts, 0 undetermined
  std::int16_t part_count = -1;
  std::int32_t total_lines = 0;     // as the part's last fragment gives it
  std::vector<line_range> held;     // merged, ascending
  std::vector<line_range> missing;  // of 1 to total_lines
  std::vector<piece_view> pieces;   // in the order they are copied
};

struct group_view {
  std::int64_t number = 0;  // 1, 2, ... in extraction order
  std::string_view name;    // the announced name's bytes; the ring's copy
  bool complete = false;    // by the run's own completeness test
  bool is_new = false;      // holds a fragment of a log
  bool writes_file = false;
  std::string writes;  // the file the group ends as, when writes_file
  bool ish_taken = false;
  std::string ish_path;                   // NAME.ISH, when ish_taken
  bool keeps_temporary = false;           // complete, but no final name is free
  std::vector<std::string> result_lines;  // the run's, without line ends
  std::vector<part_view> parts;
  std::vector<line_range> missing_parts;  // part numbers, when split
};

// The run as a whole: known before the first group, but for what the walk
// over the groups finds.
struct run_view {
  bool logs_given = false;           // false: the leftovers alone, and no run
  bool nothing_new = false;          // the run says "No new ish file"
  std::string fatal_message;         // without its newlines; empty: none
  std::int64_t fatal_group = 0;      // where the run stops
  std::vector<std::string> deletes;  // ascending byte order; at the end
  std::int64_t groups = 0;           // counted by the walk
  std::int64_t complete = 0;
  std::int64_t incomplete = 0;
  std::int64_t missing_parts = 0;
  std::int64_t missing_lines = 0;
};

// Appends n in decimal.
void append_number(std::string* out, std::int64_t n);
