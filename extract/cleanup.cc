#include "extract/cleanup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "platform/current_dir.h"
#include "platform/output_file.h"

void drop_new_fragments() {
  fragment* f = frag_head;
  if (f == nullptr) return;
  for (;;) {
    if (f->fr_is_new != 0) {
      fragment* next = f->fr_next;
      free_fragment(f);
      if (frag_head == nullptr) return;
      f = next;
    } else {
      f = f->fr_next;
      if (f == frag_head) return;
    }
  }
}

void sort_by_source() {
  if (frag_head == nullptr) return;
  // Only the order of the paths is ever read, so any sort by path serves.
  std::vector<fragment> contents;
  fragment* f = frag_head;
  do {
    contents.push_back(*f);
    f = f->fr_next;
  } while (f != frag_head);
  std::stable_sort(contents.begin(), contents.end(),
                   [](const fragment& a, const fragment& b) {
                     return std::strcmp(a.fr_path, b.fr_path) < 0;
                   });
  f = frag_head;
  for (const fragment& c : contents) {
    fragment* next = f->fr_next;
    fragment* prev = f->fr_prev;
    *f = c;
    f->fr_next = next;
    f->fr_prev = prev;
    f = next;
  }
}

void delete_consumed() {
  if (frag_head == nullptr) return;
  // The new files and their names must be on disk before any leftover goes;
  // when that cannot be made sure, the leftovers stay.
  bool may_delete = sync_current_dir();
  std::string last_deleted;
  for (;;) {
    fragment* f = frag_head;
    if (last_deleted != f->fr_path) {
      last_deleted = f->fr_path;
      if (may_delete && !is_kept(f->fr_path)) remove_file(f->fr_path);
    }
    free_fragment(f);
    if (frag_head == nullptr) return;
  }
}
