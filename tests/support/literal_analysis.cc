/*
 * Works through sorting, overlap trimming and grouping on the program's own fragment ring and on
 * real files, step by step. The ring is circular and global, reached through frag_head, so these
 * functions change shared state and a test has to build or clear it first. Trimming reads the
 * files again through literal_read_log_line and literal_copy_class, re-sorts after each cut, and
 * expects a sorted ring; grouping then numbers what is left and frees the groups with nothing new.
 * The value helpers move ring contents to and from plain structs for comparison.
 */
#include "support/literal_analysis.h"

#include <sys/types.h>

#include <cstring>

#include "analysis/kept_files.h"
#include "platform/console.h"

namespace {

// Line numbers are signed 32-bit and wrap; part numbers are signed 16-bit
// and wrap.
std::int32_t plus_one(std::int32_t n) {
  // 2147483647 becomes -2147483648. The sum is done unsigned, because signed overflow is
  // undefined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
}

std::int32_t minus_one(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - 1u);
}

std::int32_t difference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) -
                                   static_cast<std::uint32_t>(b));
}

template <typename T>
int ascending(T a, T b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

bool is_ish(literal_class c) { return c != literal_class::other; }

// With no string given, the mark goes to the console.
void write_mark(std::string* marks) {
  if (marks != nullptr) {
    marks->push_back('.');
  } else {
    out_char('.');
  }
}

// Reads lines until one is an ish line. False when the file ended (or failed)
// first.
bool read_ish(char* line, std::FILE* file, literal_class* cls) {
  for (;;) {
    literal_read_log_line(line, 255, file);
    // Tested before the class, so a last line without a line end is not taken as an ish line.
    if (std::feof(file) || std::ferror(file)) return false;
    *cls = literal_copy_class(line);
    if (is_ish(*cls)) return true;
  }
}

// What the walk does next: move on, look again at the same cursor, move past a freed neighbour, or
// end the trimming.
enum class walk { advance, stay, dropped, stop };

walk trim_pair(fragment* a, fragment* b, std::string* marks) {
  if (literal_cmp_name_parts(a, b) != 0) return walk::advance;
  if (a->fr_last_line < b->fr_first_line) return walk::advance;

  char a_line[255];
  char b_line[255];
  literal_class cls = literal_class::other;

  std::FILE* a_file = std::fopen(a->fr_path, "rb");
  if (a_file == nullptr) return walk::stop;
  if (fseeko(a_file, static_cast<off_t>(a->fr_start_pos), SEEK_SET) != 0) {
    std::fclose(a_file);
    return walk::stop;
  }
  std::int32_t earlier = a->fr_first_line;
  while (earlier < b->fr_first_line) {
    literal_read_log_line(a_line, 255, a_file);
    if (std::feof(a_file) || std::ferror(a_file)) {
      std::fclose(a_file);
      return walk::stop;
    }
    cls = literal_copy_class(a_line);
    if (is_ish(cls)) {
      earlier = plus_one(earlier);
      if (cls == literal_class::separator) write_mark(marks);
    }
  }

  std::FILE* b_file = std::fopen(b->fr_path, "rb");
  if (b_file == nullptr) {
    std::fclose(a_file);
    return walk::stop;
  }
  if (fseeko(b_file, static_cast<off_t>(b->fr_start_pos), SEEK_SET) != 0) {
    std::fclose(a_file);
    std::fclose(b_file);
    return walk::stop;
  }
  bool differs = false;
  bool structure = false;
  std::int32_t later = b->fr_first_line;
  std::int64_t later_end = b->fr_start_pos;

  while (later <= b->fr_last_line) {
    if (earlier > a->fr_last_line || later > a->fr_last_line) break;
    if (!read_ish(a_line, a_file, &cls)) {
      std::fclose(a_file);
      std::fclose(b_file);
      return walk::stop;
    }
    // B's lines one by one: the position is asked after every read.
    for (;;) {
      literal_read_log_line(b_line, 255, b_file);
      if (std::feof(b_file) || std::ferror(b_file)) {
        std::fclose(a_file);
        std::fclose(b_file);
        return walk::stop;
      }
      off_t pos = ftello(b_file);
      if (pos < 0) {
        std::fclose(a_file);
        std::fclose(b_file);
        return walk::stop;
      }
      // The offset just after the line read. Once the loop ends it is where the rest of b begins,
      // and where a split-off head ends.
      later_end = static_cast<std::int64_t>(pos);
      cls = literal_copy_class(b_line);
      if (is_ish(cls)) break;
    }
    if (cls == literal_class::separator) write_mark(marks);
    if (cls != literal_class::data) structure = true;
    // Whole lines are compared, after literal_read_log_line has turned CR and CR LF into "\n", so
    // line ends alone make no difference.
    if (std::strcmp(a_line, b_line) != 0) differs = true;
    earlier = plus_one(earlier);
    later = plus_one(later);
  }
  std::fclose(a_file);
  std::fclose(b_file);

  bool compared_to_end = later > b->fr_last_line;
  if (!differs && compared_to_end) {
    free_fragment(b);
    return walk::dropped;
  }
  // b was compared to its end and differs somewhere, so both versions stay.
  if (differs && compared_to_end) return walk::advance;
  // The head takes the lines compared, 30-40 in the example, and b keeps the rest. Where nothing
  // but data lines differ no head is made, and those lines leave b.
  if (differs && structure) {
    fragment* head =
        new_fragment(b->fr_is_new, b->fr_start_pos, b->fr_end_pos, b->fr_path,
                     b->fr_name, b->fr_first_line, b->fr_last_line,
                     b->fr_total_lines, b->fr_part, b->fr_part_count);
    head->fr_last_line = minus_one(later);
    head->fr_end_pos = later_end;
  }
  b->fr_first_line = later;
  b->fr_start_pos = later_end;
  // Sorting moves contents between nodes, so a and b may hold other fragments afterwards. The
  // caller therefore looks at the cursor's node afresh.
  literal_sort_fragments();
  return walk::stay;
}

}  // namespace

void PrintTo(const fragment_values& v, std::ostream* os) {
  *os << "{" << v.name << " part " << v.part << "/" << v.part_count << " lines "
      << v.first_line << "-" << v.last_line << " of " << v.total_lines
      << " pos " << v.start_pos << "-" << v.end_pos << " " << v.path << " new "
      << v.is_new << " group " << v.group << "}";
}

fragment_values values_of(const fragment* f) {
  fragment_values v;
  v.is_new = f->fr_is_new;
  v.start_pos = f->fr_start_pos;
  v.end_pos = f->fr_end_pos;
  v.path = f->fr_path;
  v.name = f->fr_name;
  v.first_line = f->fr_first_line;
  v.last_line = f->fr_last_line;
  v.total_lines = f->fr_total_lines;
  v.part = f->fr_part;
  v.part_count = f->fr_part_count;
  v.group = f->fr_group;
  return v;
}

// The group is not passed on; build_ring sets it afterwards.
fragment* append_values(const fragment_values& v) {
  return new_fragment(v.is_new, v.start_pos, v.end_pos, v.path.c_str(),
                      v.name.c_str(), v.first_line, v.last_line, v.total_lines,
                      v.part, v.part_count);
}

std::vector<fragment_values> ring_values() {
  std::vector<fragment_values> values;
  if (frag_head == nullptr) return values;
  const fragment* f = frag_head;
  // In a ring the end is the return to the head, so the test comes after the first step. An empty
  // ring has no head and was dealt with above.
  do {
    values.push_back(values_of(f));
    f = f->fr_next;
  } while (f != frag_head);
  return values;
}

// Relies on free_fragment moving frag_head on, and clearing it with the last node.
void clear_ring() {
  while (frag_head != nullptr) free_fragment(frag_head);
}

void build_ring(const std::vector<fragment_values>& values) {
  clear_ring();
  for (const fragment_values& v : values) {
    append_values(v)->fr_group = v.group;
  }
}

// The sign alone carries meaning, since strcmp may return any number.
int literal_cmp_name_parts(const fragment* a, const fragment* b) {
  int c = std::strcmp(a->fr_name, b->fr_name);
  if (c != 0) return c;
  return ascending(a->fr_part_count, b->fr_part_count);
}

int literal_cmp_name_part(const fragment* a, const fragment* b) {
  int c = literal_cmp_name_parts(a, b);
  if (c != 0) return c;
  return ascending(a->fr_part, b->fr_part);
}

int literal_cmp_order(const fragment* a, const fragment* b) {
  int c = ascending(a->fr_group, b->fr_group);
  if (c != 0) return c;
  c = literal_cmp_name_part(a, b);
  if (c != 0) return c;
  c = ascending(a->fr_first_line, b->fr_first_line);
  if (c != 0) return c;
  // The arguments are swapped to reverse the order: 1-40 comes before 1-20.
  c = ascending(b->fr_last_line, a->fr_last_line);
  if (c != 0) return c;
  return ascending(a->fr_is_new, b->fr_is_new);
}

// Exchanges the contents but not the links, so both nodes keep their places in the ring. The path
// and name pointers change owner without their text being copied.
void literal_swap_fragments(fragment* p, fragment* q) {
  fragment held = *p;
  p->fr_first_line = q->fr_first_line;
  p->fr_last_line = q->fr_last_line;
  p->fr_total_lines = q->fr_total_lines;
  p->fr_start_pos = q->fr_start_pos;
  p->fr_end_pos = q->fr_end_pos;
  p->fr_part = q->fr_part;
  p->fr_part_count = q->fr_part_count;
  p->fr_is_new = q->fr_is_new;
  p->fr_group = q->fr_group;
  p->fr_path = q->fr_path;
  p->fr_name = q->fr_name;
  q->fr_first_line = held.fr_first_line;
  q->fr_last_line = held.fr_last_line;
  q->fr_total_lines = held.fr_total_lines;
  q->fr_start_pos = held.fr_start_pos;
  q->fr_end_pos = held.fr_end_pos;
  q->fr_part = held.fr_part;
  q->fr_part_count = held.fr_part_count;
  q->fr_is_new = held.fr_is_new;
  q->fr_group = held.fr_group;
  q->fr_path = held.fr_path;
  q->fr_name = held.fr_name;
}

// An exchange sort in which i and j stay on their nodes while contents move. The order of swaps
// also settles how fragments that compare equal end up.
void literal_sort_fragments() {
  if (frag_head == nullptr) return;
  fragment* i = frag_head;
  while (i->fr_next != frag_head) {
    fragment* j = i->fr_next;
    while (j != frag_head) {
      if (literal_cmp_order(i, j) > 0) literal_swap_fragments(i, j);
      j = j->fr_next;
    }
    i = i->fr_next;
  }
}

std::vector<fragment_values> literally_sorted(
    const std::vector<fragment_values>& values) {
  build_ring(values);
  literal_sort_fragments();
  return ring_values();
}

// Reads one line with its end turned into "\n". A line longer than limit - 1 bytes is cut there,
// and the next call returns the rest. Null is returned when the file ended with nothing stored.
char* literal_read_log_line(char* buffer, int limit, std::FILE* file) {
  int room = limit - 1;
  int stored = 0;
  while (room != 0) {
    int c = std::fgetc(file);
    if (std::feof(file) || c == EOF) break;
    if (c == 0x0D) {
      buffer[stored++] = '\n';
      off_t pos = ftello(file);
      int next = std::fgetc(file);
      if (std::feof(file) || next == EOF) break;
      // A CR not followed by LF ends the line by itself, so the byte read ahead is given back.
      if (next != 0x0A) fseeko(file, pos, SEEK_SET);
      break;
    }
    // Skipped without using up room.
    if (c == 0x1A) continue;
    buffer[stored++] = static_cast<char>(c);
    --room;
    if (c == 0x0A) break;
  }
  buffer[stored] = '\0';
  if (std::feof(file) && stored == 0) return nullptr;
  return buffer;
}

// Tries the line formats in turn and goes by the number of conversions, so text after the last
// conversion is not checked. "--- A part 1/2 (16/40) ---" fails the plain separator after one
// conversion, then gives four with the labelled one: "A", "part 1/2 ", 16 and 40.
literal_class literal_copy_class(const char* line) {
  // A line holds at most 254 bytes, so no conversion outgrows these.
  char s1[256];
  char s2[256];
  char s3[256];
  char s4[256];
  long number = 0;
  int n1 = 0;
  int n2 = 0;
  if (std::sscanf(line, "<<< %s ( %[^)]) [ %ld %[^\n]\n", s1, s2, &number,
                  s3) == 4) {
    return literal_class::header;
  }
  if (std::sscanf(line, "<<< %s %[^(]( %[^)]) [ %ld %[^\n]\n", s1, s2, s3,
                  &number, s4) == 5) {
    return literal_class::header;
  }
  if (std::sscanf(line, "=== <%[^1-9]%d/%d> [ %ld %[^]] ===", s1, &n1, &n2,
                  &number, s2) == 5) {
    return literal_class::banner;
  }
  if (std::sscanf(line, "--- %s (%d/%d) ---", s1, &n1, &n2) == 3) {
    return literal_class::separator;
  }
  if (std::sscanf(line, "--- %s %[^(](%d/%d) ---", s1, s2, &n1, &n2) == 4) {
    return literal_class::separator;
  }
  if (std::sscanf(line, "%[^\n]\n", s1) != 1) return literal_class::other;
  std::size_t length = std::strlen(s1);
  // A space or tab anywhere rules out data, whatever the length.
  if (std::strcspn(s1, " \t") != length) return literal_class::other;
  auto first = static_cast<unsigned char>(s1[0]);
  bool printable = first >= 0x21 && first <= 0x7C;
  if (length == 79 && printable) return literal_class::data;
  if (length == 78 && (first == 0xA1 || first == 0xA3 || printable)) {
    return literal_class::data;
  }
  return literal_class::other;
}

void literal_trim_overlaps(std::string* marks) {
  if (frag_head == nullptr) return;
  fragment* cursor = frag_head;
  // The walk ends when the cursor's next node is the head, so the head is never the later of a
  // pair.
  while (cursor->fr_next != frag_head) {
    switch (trim_pair(cursor, cursor->fr_next, marks)) {
      case walk::advance:
        cursor = cursor->fr_next;
        break;
      case walk::stay:
        break;
      case walk::dropped:
        // free_fragment has taken the neighbour out, so this is the fragment after it. It may be
        // the head, and then the walk goes round again.
        cursor = cursor->fr_next;
        break;
      case walk::stop:
        return;
    }
  }
}

// Compares up to count pairs of ish lines from the files' present positions. A pair with one side
// missing is not counted, and the end offsets stay after the last full pair, although the files
// themselves were read further.
literal_pairs literal_line_pairs(std::FILE* later, std::FILE* earlier,
                                 std::size_t count) {
  literal_pairs found;
  found.later_end = static_cast<std::int64_t>(ftello(later));
  found.earlier_end = static_cast<std::int64_t>(ftello(earlier));
  char a_line[255];
  char b_line[255];
  literal_class a_class = literal_class::other;
  literal_class b_class = literal_class::other;
  for (; found.pairs < count; ++found.pairs) {
    if (!read_ish(a_line, earlier, &a_class)) break;
    if (!read_ish(b_line, later, &b_class)) break;
    if (a_class == literal_class::separator) ++found.earlier_marks;
    if (b_class == literal_class::separator) ++found.later_marks;
    if (b_class != literal_class::data) found.structure = true;
    if (std::strcmp(a_line, b_line) != 0) found.differ = true;
    found.later_end = static_cast<std::int64_t>(ftello(later));
    found.earlier_end = static_cast<std::int64_t>(ftello(earlier));
  }
  return found;
}

bool literal_continues(const fragment* r, const fragment* q) {
  std::int32_t gap = difference(q->fr_first_line, r->fr_last_line);
  bool gap_1_to_3 = gap >= 1 && gap <= 3;
  if (literal_cmp_name_parts(r, q) == 0 &&
      q->fr_part == static_cast<std::int16_t>(r->fr_part + 1)) {
    if (r->fr_last_line == r->fr_total_lines && q->fr_first_line <= 3) {
      return true;
    }
    if (gap_1_to_3) return true;
  }
  return literal_cmp_name_part(r, q) == 0 && gap_1_to_3;
}

void literal_group_fragments() {
  if (frag_head == nullptr) return;
  std::int64_t next_group = 1;
  fragment* p = frag_head;
  do {
    if (p->fr_group == 0) {
      p->fr_group = next_group;
      fragment* tail = p;
      fragment* q = frag_head;
      // One lap from the head for each group. A fragment passed before tail moved is not looked at
      // again for this group.
      do {
        if (q->fr_group == 0 && literal_continues(tail, q)) {
          q->fr_group = next_group;
          tail = q;
        }
        q = q->fr_next;
      } while (q != frag_head);
      ++next_group;
    }
    p = p->fr_next;
  } while (p != frag_head);

  literal_sort_fragments();

  for (std::int64_t g = 1; g < next_group && frag_head != nullptr; ++g) {
    std::int16_t any_new = 0;
    std::size_t count = 0;
    const fragment* f = frag_head;
    do {
      if (f->fr_group == g)
        any_new = static_cast<std::int16_t>(any_new | f->fr_is_new);
      ++count;
      f = f->fr_next;
    } while (f != frag_head);
    if (any_new != 0) continue;
    fragment* at = frag_head;
    // Counts nodes instead of watching for the head, because freeing may move frag_head. The next
    // link is read first, as the node may be gone afterwards.
    for (std::size_t i = 0; i < count; ++i) {
      fragment* next = at->fr_next;
      if (at->fr_group == g) {
        // The program keeps the files whose lines go into no new file.
        keep_file(at->fr_path);
        free_fragment(at);
      }
      at = next;
    }
  }
}
