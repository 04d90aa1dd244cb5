#include "analysis/fragment.h"

#include <cstdlib>
#include <cstring>

#include "analysis/order.h"
#include "analysis/string_pool.h"
#include "driver/fatal.h"

fragment* frag_head = nullptr;

namespace {

template <typename T>
int sign_of(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace

fragment* new_fragment(std::int16_t is_new, std::int64_t start_pos,
                       std::int64_t end_pos, const char* path, const char* name,
                       std::int32_t first_line, std::int32_t last_line,
                       std::int32_t total_lines, std::int16_t part,
                       std::int16_t part_count) {
  auto* f = static_cast<fragment*>(std::malloc(sizeof(fragment)));
  char* path_copy = f != nullptr ? intern_string(path) : nullptr;
  char* name_copy = path_copy != nullptr ? intern_string(name) : nullptr;
  if (name_copy == nullptr) fatal(k_msg_out_of_memory);

  // Link only once every allocation has succeeded.
  if (frag_head == nullptr) {
    frag_head = f;
    f->fr_next = f;
    f->fr_prev = f;
  } else {
    fragment* tail = frag_head->fr_prev;
    f->fr_prev = tail;
    f->fr_next = frag_head;
    tail->fr_next = f;
    frag_head->fr_prev = f;
  }
  f->fr_first_line = first_line;
  f->fr_last_line = last_line;
  f->fr_total_lines = total_lines;
  f->fr_start_pos = start_pos;
  f->fr_end_pos = end_pos;
  f->fr_part = part;
  f->fr_part_count = part_count;
  f->fr_is_new = is_new;
  f->fr_group = 0;
  f->fr_path = path_copy;
  f->fr_name = name_copy;
  return f;
}

void free_fragment(fragment* f) {
  if (f->fr_next == f) {
    frag_head = nullptr;
  } else {
    f->fr_prev->fr_next = f->fr_next;
    f->fr_next->fr_prev = f->fr_prev;
    if (frag_head == f) frag_head = f->fr_next;
  }
  std::free(f);
}

void swap_fragments(fragment* p, fragment* q) {
  fragment* p_next = p->fr_next;
  fragment* p_prev = p->fr_prev;
  fragment* q_next = q->fr_next;
  fragment* q_prev = q->fr_prev;
  fragment held = *p;
  *p = *q;
  *q = held;
  p->fr_next = p_next;
  p->fr_prev = p_prev;
  q->fr_next = q_next;
  q->fr_prev = q_prev;
}

int cmp_name_parts(const fragment* a, const fragment* b) {
  // Interned: one address for one name, which needs no comparison.
  if (a->fr_name != b->fr_name) {
    int c = std::strcmp(a->fr_name, b->fr_name);
    if (c != 0) return c;
  }
  return sign_of(a->fr_part_count, b->fr_part_count);
}

int cmp_name_part(const fragment* a, const fragment* b) {
  int c = cmp_name_parts(a, b);
  if (c != 0) return c;
  return sign_of(a->fr_part, b->fr_part);
}

int cmp_order_but_group(const fragment* a, const fragment* b) {
  int c = cmp_name_part(a, b);
  if (c != 0) return c;
  c = sign_of(a->fr_first_line, b->fr_first_line);
  if (c != 0) return c;
  c = sign_of(b->fr_last_line, a->fr_last_line);
  if (c != 0) return c;
  return sign_of(a->fr_is_new, b->fr_is_new);
}

int cmp_order(const fragment* a, const fragment* b) {
  const int c = sign_of(a->fr_group, b->fr_group);
  return c != 0 ? c : cmp_order_but_group(a, b);
}

// The exchange sort's result (for each i, for each j after it, exchange
// when i sorts after j), which decides which of two level fragments later
// passes keep; reached in O(n log n).
void sort_fragments() { order_ring(); }

int any_new_fragment() {
  if (frag_head == nullptr) return 0;
  int any = 0;
  fragment* f = frag_head;
  do {
    any |= f->fr_is_new;
    f = f->fr_next;
  } while (f != frag_head);
  return any;
}
