#include "analysis/fragment.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VELKOR_POISON_FRAGMENTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKOR_POISON_FRAGMENTS 1
#endif
#endif
#if defined(VELKOR_POISON_FRAGMENTS)
#include <sanitizer/asan_interface.h>
#endif

#include "analysis/string_pool.h"
#include "platform/fatal.h"

fragment* frag_head = nullptr;

namespace {

// Fragments are taken from blocks of this many, so that a run of thousands
// costs a few heap calls instead of two each.
constexpr std::size_t k_block_fragments = 256;

struct fragment_block {
  fragment_block* next;
  fragment slots[k_block_fragments];
};

// Every fragment of the ring lives in one of the blocks; freed ones wait on
// a list (through fr_next) for the next new_fragment. The blocks go back to
// the heap when the last fragment is freed.
struct fragment_pool {
  fragment_block* blocks = nullptr;  // the one being filled first
  std::size_t used = 0;              // slots taken of the first block
  fragment* freed = nullptr;
  std::size_t live = 0;
};

fragment_pool the_fragments;

// A freed fragment cannot be read unnoticed in a sanitized build.
void mark_freed(fragment* f) {
#if defined(VELKOR_POISON_FRAGMENTS)
  ASAN_POISON_MEMORY_REGION(f, sizeof(fragment));
#else
  (void)f;
#endif
}

void mark_taken(fragment* f) {
#if defined(VELKOR_POISON_FRAGMENTS)
  ASAN_UNPOISON_MEMORY_REGION(f, sizeof(fragment));
#else
  (void)f;
#endif
}

// Room for one fragment; null when out of memory.
fragment* take_fragment() {
  fragment_pool* p = &the_fragments;
  fragment* f = p->freed;
  if (f != nullptr) {
    mark_taken(f);
    p->freed = f->fr_next;
  } else {
    if (p->blocks == nullptr || p->used == k_block_fragments) {
      auto* b =
          static_cast<fragment_block*>(std::malloc(sizeof(fragment_block)));
      if (b == nullptr) return nullptr;
      b->next = p->blocks;
      p->blocks = b;
      p->used = 0;
      for (fragment& slot : b->slots) mark_freed(&slot);
    }
    f = &p->blocks->slots[p->used++];
    mark_taken(f);
  }
  ++p->live;
  return f;
}

void give_back_fragment(fragment* f) {
  fragment_pool* p = &the_fragments;
  if (--p->live == 0) {
    while (p->blocks != nullptr) {
      fragment_block* next = p->blocks->next;
#if defined(VELKOR_POISON_FRAGMENTS)
      ASAN_UNPOISON_MEMORY_REGION(p->blocks, sizeof(fragment_block));
#endif
      std::free(p->blocks);
      p->blocks = next;
    }
    *p = fragment_pool{};
    return;
  }
  f->fr_next = p->freed;
  p->freed = f;
  mark_freed(f);
}

}  // namespace

namespace {

// new_fragment once the strings are the pool's.
fragment* link_new(fragment* f, std::int16_t is_new, std::int64_t start_pos,
                   std::int64_t end_pos, char* path_copy, char* name_copy,
                   std::int32_t first_line, std::int32_t last_line,
                   std::int32_t total_lines, std::int16_t part,
                   std::int16_t part_count) {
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

}  // namespace

fragment* new_fragment(std::int16_t is_new, std::int64_t start_pos,
                       std::int64_t end_pos, const char* path, const char* name,
                       std::int32_t first_line, std::int32_t last_line,
                       std::int32_t total_lines, std::int16_t part,
                       std::int16_t part_count) {
  fragment* f = take_fragment();
  char* path_copy = f != nullptr ? intern_string(path) : nullptr;
  char* name_copy = path_copy != nullptr ? intern_string(name) : nullptr;
  if (name_copy == nullptr) fatal(k_msg_out_of_memory);
  return link_new(f, is_new, start_pos, end_pos, path_copy, name_copy,
                  first_line, last_line, total_lines, part, part_count);
}

fragment* new_fragment_of_pooled_path(
    std::int16_t is_new, std::int64_t start_pos, std::int64_t end_pos,
    const char* pooled_path, std::string_view name, std::int32_t first_line,
    std::int32_t last_line, std::int32_t total_lines, std::int16_t part,
    std::int16_t part_count) {
  fragment* f = take_fragment();
  char* name_copy = f != nullptr ? intern_string(name) : nullptr;
  if (name_copy == nullptr) fatal(k_msg_out_of_memory);
  // The pool's strings are never written; the field's type is older.
  return link_new(f, is_new, start_pos, end_pos, const_cast<char*>(pooled_path),
                  name_copy, first_line, last_line, total_lines, part,
                  part_count);
}

fragment* copy_of_fragment(const fragment* like) {
  fragment* f = take_fragment();
  if (f == nullptr) fatal(k_msg_out_of_memory);
  *f = *like;
  f->fr_group = 0;
  fragment* tail = frag_head->fr_prev;
  f->fr_prev = tail;
  f->fr_next = frag_head;
  tail->fr_next = f;
  frag_head->fr_prev = f;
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
  give_back_fragment(f);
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
