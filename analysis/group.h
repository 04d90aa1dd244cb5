#pragma once
// Grouping of fragments into ish files.

#include <cstdint>

// Numbers the fragments by ish file, re-sorts the ring so that each group
// stands together, and frees every group without a fragment from a log file.
void group_fragments();

// group_fragments but for the freeing: every group is numbered and stands
// together, and none is freed. Returns the highest number handed out.
std::int64_t number_groups();
