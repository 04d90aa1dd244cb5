#pragma once
// Plain, literal versions of the ring's sort, of overlap trimming and of
// grouping, written straight from their algorithms and slow on purpose. They
// work on the program's ring (frag_head, new_fragment, free_fragment), so a
// test, benchmark or fuzzer can run either version on the same ring and
// compare what is left. They share no code with the passes they check: the
// comparators, the sort, the line reader and the line classes are their own.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/fragment.h"

// Everything a fragment holds but its links.
struct fragment_values {
  std::int16_t is_new = 1;
  std::int64_t start_pos = 0;
  std::int64_t end_pos = 0;
  std::string path;
  std::string name;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  std::int32_t total_lines = 0;
  std::int16_t part = -1;
  std::int16_t part_count = -1;
  std::int64_t group = 0;

  bool operator==(const fragment_values&) const = default;
};

// One line per fragment, for failure messages.
void PrintTo(const fragment_values& v, std::ostream* os);

// The values of one fragment.
fragment_values values_of(const fragment* f);

// Appends a fragment of these values with new_fragment; fr_group is left as
// new_fragment sets it.
fragment* append_values(const fragment_values& v);

// The contents of the ring, position by position from the head.
std::vector<fragment_values> ring_values();

// Frees every fragment of the ring; frag_head is null afterwards.
void clear_ring();

// Empties the ring, then appends the values in order with new_fragment
// (fr_group set afterwards).
void build_ring(const std::vector<fragment_values>& values);

// The comparators, key by key.
int literal_cmp_name_parts(const fragment* a, const fragment* b);
int literal_cmp_name_part(const fragment* a, const fragment* b);
int literal_cmp_order(const fragment* a, const fragment* b);

// Exchanges everything but the links of two ring positions.
void literal_swap_fragments(fragment* p, fragment* q);

// The exchange sort over ring positions, i against every j after it.
void literal_sort_fragments();

// The ring of values sorted by literal_sort_fragments, that ring left built.
std::vector<fragment_values> literally_sorted(
    const std::vector<fragment_values>& values);

// The line reader on a stdio file opened "rb": CR LF, LF and a bare CR end a
// line as one newline, Ctrl-Z is dropped, at most limit - 1 bytes. Null when
// the end of the file came before anything was stored; callers test feof.
char* literal_read_log_line(char* buffer, int limit, std::FILE* file);

enum class literal_class { other, header, banner, separator, data };

// The class of a line by the copy templates, tried with sscanf in order.
literal_class literal_copy_class(const char* line);

// Overlap trimming: the walk with advance, stay, dropped and stop, reading
// the files with stdio. Progress marks go to *marks, or to standard output
// through the console when marks is null. Sorts with literal_sort_fragments.
void literal_trim_overlaps(std::string* marks = nullptr);

// What pairing the ish lines of two files gives, the later file's next ish
// line with the earlier file's each time, as literal_trim_overlaps pairs
// them.
struct literal_pairs {
  std::size_t pairs = 0;          // pairs read
  std::size_t later_marks = 0;    // separator lines of the later file
  std::size_t earlier_marks = 0;  // and of the earlier one
  bool differ = false;            // some pair is not the same line
  bool structure = false;         // some later line is not a data line
  std::int64_t later_end = 0;     // each file's position after its last
  std::int64_t earlier_end = 0;   // line paired; where it was when none
};

// Reads count pairs from the files' positions, fewer when either ends.
literal_pairs literal_line_pairs(std::FILE* later, std::FILE* earlier,
                                 std::size_t count);

// Whether q continues the chain whose tail is r.
bool literal_continues(const fragment* r, const fragment* q);

// Grouping: the outer walk, a single-pass inner walk per chain, the re-sort
// (literal_sort_fragments) and the dropping of groups without a fragment from
// a log file, whose paths are marked with keep_file.
void literal_group_fragments();
