#pragma once
// The fragment record and the one ring that holds every fragment of a run.

#include <cstdint>

// One run of ish lines in one file.
struct fragment {
  fragment* fr_next;
  fragment* fr_prev;
  std::int32_t fr_first_line;   // ish line number of its first line
  std::int32_t fr_last_line;    // ish line number of its last line
  std::int32_t fr_total_lines;  // line count of the part
  std::int64_t fr_start_pos;   // reading on from here meets fr_first_line first
  std::int64_t fr_end_pos;     // just after its last line
  std::int16_t fr_part;        // -1 not split into parts, 0 undetermined
  std::int16_t fr_part_count;  // how many parts; -1 and 0 as for fr_part
  std::int16_t fr_is_new;      // 1 new (from a log), 0 from a leftover
  std::int64_t fr_group;       // 0 none; never wraps
  char* fr_path;  // interned (string_pool.h): shared, never written
  char* fr_name;  // interned likewise
};

// The ring's first fragment; null when the ring is empty.
extern fragment* frag_head;

// Appends a fragment at the ring's tail (fr_group 0), its strings interned.
// Out of memory is fatal.
fragment* new_fragment(std::int16_t is_new, std::int64_t start_pos,
                       std::int64_t end_pos, const char* path, const char* name,
                       std::int32_t first_line, std::int32_t last_line,
                       std::int32_t total_lines, std::int16_t part,
                       std::int16_t part_count);

// new_fragment with every field of like (fr_group 0): its strings are the
// pool's already, so they are shared without being looked up again.
fragment* copy_of_fragment(const fragment* like);

// Unlinks f and frees it; its strings stay with the pool.
void free_fragment(fragment* f);

// Exchanges the contents of two ring positions; the links stay.
void swap_fragments(fragment* p, fragment* q);

// Name, then part count.
int cmp_name_parts(const fragment* a, const fragment* b);
// Name, part count, then part.
int cmp_name_part(const fragment* a, const fragment* b);
// Group, name, part count, part, first line, last line descending, new flag.
int cmp_order(const fragment* a, const fragment* b);
// cmp_order without the group.
int cmp_order_but_group(const fragment* a, const fragment* b);

// Nonzero when some fragment of the ring came from a log file.
int any_new_fragment();
