#include "extract/cleanup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "platform/current_dir.h"
#include "platform/held_output.h"
#include "platform/output_file.h"

bool note_leftover_carrier(output_file* out) {
  if (!k_dir_sync_covers_file_data) return sync_output(out);
  // Held open, so that the clean-up may sync it alone where the other files
  // the run wrote are many more bytes; a file not held is covered by the
  // sync of the whole file system.
  hold_output(out);
  return true;
}

namespace {

// A sync of one file costs about what writing this many bytes more does
// (bench/README.md).
constexpr std::uint64_t k_bytes_per_file_sync = std::uint64_t{1} << 20;

// True when the clean-up would delete a file.
bool any_to_delete() {
  const fragment* f = frag_head;
  do {
    if (!is_kept(f->fr_path)) return true;
    f = f->fr_next;
  } while (f != frag_head);
  return false;
}

// Puts the new files that carry the leftovers' lines, and every name, on
// stable storage. False when that cannot be made sure.
bool carriers_on_disk() {
  // Where the files were synced as they were written, the directory's sync
  // is all that is left.
  if (!k_dir_sync_covers_file_data) return sync_current_dir();
  // The sync of the file system writes out every file the run wrote; a sync
  // of each carrier pays only when the rest is many bytes more.
  const held_outputs held = held_outputs_now();
  const std::uint64_t written = output_bytes_written();
  const std::uint64_t others = written > held.bytes ? written - held.bytes : 0;
  if (!held.all || held.files * k_bytes_per_file_sync >= others) {
    drop_held_outputs();
    return sync_current_dir();
  }
  // The names last, once what they name is there.
  return sync_held_outputs() && sync_current_dir_entries();
}

}  // namespace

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
  if (frag_head == nullptr) {
    drop_held_outputs();
    return;
  }
  // The new files and their names must be on disk before any leftover goes;
  // when that cannot be made sure, the leftovers stay. Nothing to delete
  // needs nothing on disk.
  bool may_delete = false;
  if (any_to_delete()) {
    may_delete = carriers_on_disk();
  } else {
    drop_held_outputs();
  }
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
