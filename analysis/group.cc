#include "analysis/group.h"

#include <cstdint>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"

namespace {

bool continues_tail(const fragment* r, const fragment* q) {
  // Line arithmetic is 32-bit and part arithmetic 16-bit, both wrapping.
  auto gap = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(q->fr_first_line) -
      static_cast<std::uint32_t>(r->fr_last_line));
  bool near = gap >= 1 && gap <= 3;
  if (cmp_name_parts(r, q) == 0 &&
      q->fr_part == static_cast<std::int16_t>(r->fr_part + 1)) {
    if ((r->fr_last_line == r->fr_total_lines && q->fr_first_line <= 3) ||
        near) {
      return true;
    }
  }
  return cmp_name_part(r, q) == 0 && near;
}

// Starts group number at p and chains onto it, in one pass over the ring,
// every ungrouped fragment that continues the chain's tail.
void chain_group(fragment* p, std::int64_t number) {
  p->fr_group = number;
  const fragment* tail = p;
  fragment* q = frag_head;
  do {
    if (q->fr_group == 0 && continues_tail(tail, q)) {
      q->fr_group = number;
      tail = q;
    }
    q = q->fr_next;
  } while (q != frag_head);
}

// Frees every group that holds no fragment from a log file.
void drop_groups_without_new(std::int64_t groups) {
  std::vector<bool> has_new(static_cast<std::size_t>(groups) + 1, false);
  std::size_t count = 0;
  fragment* f = frag_head;
  do {
    if (f->fr_is_new != 0) has_new[static_cast<std::size_t>(f->fr_group)] = true;
    ++count;
    f = f->fr_next;
  } while (f != frag_head);

  f = frag_head;
  for (std::size_t i = 0; i < count; ++i) {
    fragment* next = f->fr_next;
    if (!has_new[static_cast<std::size_t>(f->fr_group)]) {
      // Its lines go into no new file, so the file that holds them stays.
      keep_file(f->fr_path);
      free_fragment(f);
    }
    f = next;
  }
}

}  // namespace

void group_fragments() {
  if (frag_head == nullptr) return;
  std::int64_t next_group = 1;
  fragment* p = frag_head;
  do {
    if (p->fr_group == 0) {
      chain_group(p, next_group);
      ++next_group;
    }
    p = p->fr_next;
  } while (p != frag_head);
  sort_fragments();
  drop_groups_without_new(next_group - 1);
}
