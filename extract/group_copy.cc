#include "extract/group_copy.h"

#include "extract/cleanup.h"
#include "extract/copy.h"

group_copy_result copy_group(input_cache* inputs, output_file* out,
                             const fragment* first, bool together,
                             bool* carries_leftover, std::int64_t* dots) {
  const std::int64_t group = first->fr_group;
  const fragment* f = together ? first : frag_head;
  do {
    if (f->fr_group == group) {
      if (f->fr_is_new == 0) *carries_leftover = true;
      input_file in;
      if (!open_cached_input(inputs, &in, f->fr_path)) {
        return group_copy_result{group_copy::cant_open, f->fr_path};
      }
      const int copied = copy_fragment(out, &in, f, dots);
      release_cached_input(inputs, &in);
      if (copied == 0) return group_copy_result{group_copy::cant_write};
    } else if (together) {
      break;
    }
    f = f->fr_next;
  } while (f != frag_head);
  return group_copy_result{};
}

bool sync_for_cleanup(output_file* out, bool carries_leftover) {
  // The clean-up deletes the leftovers whose lines this file carries, so
  // those lines must be on disk first; files made from logs alone need
  // no such care.
  return !carries_leftover || note_leftover_carrier(out);
}
