#pragma once
// The fragment record and the one ring that holds every fragment of a run.

#include <cstdint>
#include <cstring>
#include <string_view>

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

// new_fragment for a path that is the pool's copy already (intern_string's
// result): only the name is looked up.
fragment* new_fragment_of_pooled_path(
    std::int16_t is_new, std::int64_t start_pos, std::int64_t end_pos,
    const char* pooled_path, std::string_view name, std::int32_t first_line,
    std::int32_t last_line, std::int32_t total_lines, std::int16_t part,
    std::int16_t part_count);

// new_fragment with every field of like (fr_group 0): its strings are the
// pool's already, so they are shared without being looked up again.
fragment* copy_of_fragment(const fragment* like);

// Unlinks f and frees it; its strings stay with the pool.
void free_fragment(fragment* f);

// Exchanges the contents of two ring positions; the links stay.
void swap_fragments(fragment* p, fragment* q);

// The comparators are inline: the sorts, the grouping and the trimming
// call them for every step, mostly on fragments of one interned name.

// -1, 0 or 1 as a is below, equal to or above b.
template <typename T>
int fragment_key_sign(T a, T b) {
  return (a > b) - (a < b);
}

// Name, then part count.
inline int cmp_name_parts(const fragment* a, const fragment* b) {
  // Interned: one address for one name, which needs no comparison.
  if (a->fr_name != b->fr_name) {
    const int c = std::strcmp(a->fr_name, b->fr_name);
    if (c != 0) return c;
  }
  return fragment_key_sign(a->fr_part_count, b->fr_part_count);
}

// Name, part count, then part.
inline int cmp_name_part(const fragment* a, const fragment* b) {
  const int c = cmp_name_parts(a, b);
  if (c != 0) return c;
  return fragment_key_sign(a->fr_part, b->fr_part);
}

// cmp_order without the group.
inline int cmp_order_but_group(const fragment* a, const fragment* b) {
  int c = cmp_name_part(a, b);
  if (c != 0) return c;
  c = fragment_key_sign(a->fr_first_line, b->fr_first_line);
  if (c != 0) return c;
  c = fragment_key_sign(b->fr_last_line, a->fr_last_line);
  if (c != 0) return c;
  return fragment_key_sign(a->fr_is_new, b->fr_is_new);
}

// Group, name, part count, part, first line, last line descending, new flag.
inline int cmp_order(const fragment* a, const fragment* b) {
  const int c = fragment_key_sign(a->fr_group, b->fr_group);
  return c != 0 ? c : cmp_order_but_group(a, b);
}

// Nonzero when some fragment of the ring came from a log file.
int any_new_fragment();
