#pragma once
// Finds the next fragment in an open file.

#include <cstdint>
#include <string>

#include "platform/input_file.h"

struct scanned_fragment {
  std::int64_t start_pos = 0;  // just before the start line
  std::int64_t end_pos = 0;    // just after the last line
  std::string name;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  std::int32_t total_lines = 0;
  std::int16_t part = 0;
  std::int16_t part_count = 0;
};

// Searches from the file's position for the next fragment and follows it.
// 1: found, *out set, indicators clear, file at out->end_pos. 0: none; the
// file is at its end (eof set), or just after a given-up start line, or it
// failed (error set). Writes the "*" and "." progress marks.
int scan_fragment(input_file* file, scanned_fragment* out);
