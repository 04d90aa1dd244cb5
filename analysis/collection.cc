#include "analysis/collection.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "analysis/leftover_name.h"
#include "analysis/scan_ahead.h"
#include "analysis/string_pool.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/fatal.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "platform/threads.h"
#include "scan/fragment_scanner.h"
#include "scan/scan_way.h"

namespace {

void append_scanned(const char* path, std::int16_t is_new,
                    const scanned_fragment& s) {
  new_fragment(is_new, s.start_pos, s.end_pos, path, s.name.c_str(),
               s.first_line, s.last_line, s.total_lines, s.part, s.part_count);
}

// The pool's copy of path, made at the file's first fragment: handed back,
// the copy is known to the pool without a lookup.
const char* interned_path(const char* path, const char** copy) {
  if (*copy == nullptr) {
    *copy = intern_string(path);
    if (*copy == nullptr) fatal(k_msg_out_of_memory);
  }
  return *copy;
}

// scan_file, also handing every fragment found, kept or not, to *found_all
// when it is not null; a null name_filter keeps every name.
void scan_whole_file(const char* path, std::int16_t is_new,
                     const char* name_filter,
                     std::vector<scanned_fragment>* found_all) {
  input_file file;
  if (!open_input(&file, path)) fatal(k_msg_cant_open_input, path);
  bool kept_any = false;
  bool dropped_any = false;
  const char* path_copy = nullptr;
  scanned_fragment s;
  for (;;) {
    int found = scan_fragment(&file, &s);
    // Taking a read error for the end of the file could cut a fragment
    // short and let a leftover that held the rest be deleted.
    if (file.error) {
      close_input(&file);
      fatal(k_msg_cant_open_input, path);
    }
    if (found != 0) {
      if (found_all != nullptr) found_all->push_back(s);
      if (is_new == 0 && name_filter != nullptr && s.name != name_filter) {
        dropped_any = true;
      } else {
        kept_any = true;
        // The name as a string, as append_scanned hands it on.
        new_fragment_of_pooled_path(is_new, s.start_pos, s.end_pos,
                                    interned_path(path, &path_copy),
                                    s.name.c_str(), s.first_line, s.last_line,
                                    s.total_lines, s.part, s.part_count);
      }
    }
    if (file.eof) break;
  }
  close_input(&file);
  // Once it gave fragments the file counts as scanned for every name, so the
  // lines of the names passed over would go with it if it were deleted.
  if (is_new == 0 && kept_any && dropped_any) keep_file(path);
}

// A leftover file as its one real scan found it. Scanning it again would
// write the same marks and find the same fragments, since nothing in the
// directory changes while the fragments are collected.
struct leftover {
  std::string path;
  std::string marks;  // what its scan wrote to standard output
  std::vector<scanned_fragment> fragments;  // in file order
  bool live = true;       // not yet given fragments, and a scan would show it
  std::size_t block = 0;  // its noisy block, when its scan wrote marks
};

// Live files whose scan wrote marks, a few at a time, with their marks one
// after the other: what a round of rescans writes is the blocks' marks in
// order, and a file that gives fragments costs only its block's rebuild.
struct noisy_block {
  std::vector<std::size_t> files;  // ascending
  std::string marks;
  bool stale = false;  // holds a file that is no longer live
};

inline constexpr std::size_t k_noisy_block_size = 64;

// The leftovers that rescans would still touch.
struct leftover_walk {
  std::vector<leftover> files;  // in the order of the search
  std::size_t live_count = 0;
  std::vector<noisy_block> noisy;
  // Per fragment name, the files that hold fragments of it, ascending.
  // Keyed by the pool's copy of the name, as the ring's fragments hold it.
  std::unordered_map<const char*, std::vector<std::size_t>> by_name;
};

// What scan_file(path, 0, name) does once the file has been scanned: the
// same marks, and the fragments of that name appended in file order.
void rescan(leftover* file, const char* name) {
  bool kept_any = false;
  bool dropped_any = false;
  for (const scanned_fragment& s : file->fragments) {
    if (s.name != name) {
      dropped_any = true;
    } else {
      kept_any = true;
      append_scanned(file->path.c_str(), 0, s);
    }
  }
  if (kept_any) file->live = false;
  if (kept_any && dropped_any) keep_file(file->path.c_str());
}

// Drops the files that gave fragments from a block.
void refresh(const leftover_walk& walk, noisy_block* block) {
  std::size_t kept = 0;
  block->marks.clear();
  for (std::size_t i : block->files) {
    if (!walk.files[i].live) continue;
    block->files[kept++] = i;
    block->marks += walk.files[i].marks;
  }
  block->files.resize(kept);
  block->stale = false;
}

// What a round writes, one piece per block that still writes marks, the
// stale blocks refreshed first.
std::vector<std::string_view> marks_of(leftover_walk* walk) {
  std::vector<std::string_view> marks;
  for (noisy_block& block : walk->noisy) {
    if (block.stale) refresh(*walk, &block);
    if (!block.marks.empty()) marks.push_back(block.marks);
  }
  return marks;
}

// The leftovers handed out beyond the one taken next, per thread: most are
// small, and a longer queue keeps the workers from waiting on the taker.
constexpr std::size_t k_leftovers_ahead_per_thread = 16;

// Which later rounds still touch file i, once the first round, for the
// fragments named first, has scanned it.
void note_first_round(leftover_walk* walk, std::size_t i, const char* first) {
  leftover& file = walk->files[i];
  bool gave_now = false;
  for (const scanned_fragment& found : file.fragments) {
    if (found.name == first) gave_now = true;
  }
  // A file without fragments never gives any; when its scan also wrote
  // nothing, its rescans leave no trace at all.
  file.live = !gave_now && !(file.fragments.empty() && file.marks.empty());
  if (!file.live) return;
  ++walk->live_count;
  if (!file.marks.empty()) {
    if (walk->noisy.empty() ||
        walk->noisy.back().files.size() == k_noisy_block_size) {
      walk->noisy.emplace_back();
    }
    file.block = walk->noisy.size() - 1;
    walk->noisy.back().files.push_back(i);
    walk->noisy.back().marks += file.marks;
  }
  for (const scanned_fragment& found : file.fragments) {
    const char* name = intern_string(found.name);
    if (name == nullptr) fatal(k_msg_out_of_memory);
    std::vector<std::size_t>& holders = walk->by_name[name];
    if (holders.empty() || holders.back() != i) holders.push_back(i);
  }
}

// The first round's scan of a file on this thread.
void scan_first(leftover* file, const char* first) {
  // A capture around the walk is put back, given what the scan wrote.
  std::string* outer_capture = out_capture_copy;
  out_capture_begin(&file->marks);
  scan_whole_file(file->path.c_str(), 0, first, &file->fragments);
  out_capture_end();
  if (outer_capture != nullptr) {
    outer_capture->append(file->marks);
    out_capture_begin(outer_capture);
  }
}

// What scan_first does, from a worker's scan of the file.
void take_first(leftover* file, const char* first, file_scan* r) {
  std::string* outer_capture = out_capture_copy;
  out_capture_begin(&file->marks);
  add_fault_calls(r->calls);
  bool kept_any = false;
  bool dropped_any = false;
  const char* path_copy = nullptr;
  std::size_t written = 0;
  for (std::size_t j = 0; j < r->fragments.size(); ++j) {
    const scanned_fragment& found = r->fragments[j];
    if (found.name != first) {
      dropped_any = true;
      continue;
    }
    kept_any = true;
    write_marks(*r, &written, r->marks_before[j]);
    append_scanned(interned_path(file->path.c_str(), &path_copy), 0, found);
  }
  write_marks(*r, &written, r->marks.marks.size());
  if (kept_any && dropped_any) keep_file(file->path.c_str());
  out_capture_end();
  if (outer_capture != nullptr) {
    outer_capture->append(file->marks);
    out_capture_begin(outer_capture);
  }
  file->fragments = std::move(r->fragments);
}

// The first round over every file, the scans shared out to up to `threads`
// threads while the files are taken in order here.
void first_round(leftover_walk* walk, const char* first, int threads) {
  const std::size_t count = walk->files.size();
  std::vector<std::string> paths;
  if (threads > 1 && count > 1) {
    // Made here, so that the workers only read the choice.
    (void)chosen_scan_way();
    paths.reserve(count);
    for (const leftover& file : walk->files) paths.push_back(file.path);
  }
  std::size_t i = 0;
  while (i < count) {
    if (threads > 1 && count - i > 1) {
      i = scan_ahead(paths, i, static_cast<unsigned>(threads),
                     k_leftovers_ahead_per_thread, leftover_marks_kept,
                     [&](std::size_t k, file_scan* r) {
                       take_first(&walk->files[k], first, r);
                       note_first_round(walk, k, first);
                     });
      if (i == count) break;
    }
    // Where a worker failed, so that the run fails as it always has.
    scan_first(&walk->files[i], first);
    note_first_round(walk, i, first);
    ++i;
  }
}

}  // namespace

void scan_file(const char* path, std::int16_t is_new, const char* name_filter) {
  scan_whole_file(path, is_new, name_filter, nullptr);
}

// The walk over the ring with one directory search and one scan per
// leftover file; later rounds replay what the scans wrote and found.
void scan_leftovers() {
  if (frag_head == nullptr) return;
  std::unordered_set<std::string> gave;
  fragment* f = frag_head;
  do {
    if (f->fr_is_new == 0) gave.insert(f->fr_path);
    f = f->fr_next;
  } while (f != frag_head);

  // Taking an unreadable directory for one without leftovers would write
  // their lines' new neighbours to a file of their own, which no later run
  // joins with them.
  bool failed = false;
  std::vector<dir_entry> entries = search_leftovers(&failed);
  if (failed) fatal(k_msg_cant_open_input, "*.%??");
  leftover_walk walk;
  for (dir_entry& entry : entries) {
    if (!has_leftover_number(entry.name)) continue;
    if ((entry.attrib & k_attr_not_file) != 0) continue;
    if (gave.count(entry.name) != 0) continue;
    walk.files.push_back(leftover{std::move(entry.name), {}, {}, true, 0});
  }

  // The first fragment's round scans every file. A watched seam counts
  // its calls in the order they are made, which only the scans one after
  // the other keep.
  fragment* s = frag_head;
  const int threads =
      walk.files.size() < 2 || fault_state::watched ? 1 : worker_count();
  first_round(&walk, s->fr_name, threads);

  // Every later round writes the live files' marks in search order, which
  // are the blocks' marks, and changes nothing until its fragment is one
  // that a live file holds. The rounds before such a fragment are counted
  // and written with its own, straight from the blocks: the same bytes,
  // without a copy per round. Written before the rescans, the one step that
  // may end the run.
  std::vector<std::string_view> round_marks = marks_of(&walk);
  std::size_t rounds = 0;
  for (s = s->fr_next; s != frag_head && walk.live_count != 0; s = s->fr_next) {
    ++rounds;
    auto holders = walk.by_name.find(s->fr_name);
    if (holders == walk.by_name.end()) continue;
    out_texts(round_marks, rounds);
    rounds = 0;
    bool quieter = false;
    for (std::size_t i : holders->second) {
      leftover& file = walk.files[i];
      if (!file.live) continue;
      rescan(&file, holders->first);
      --walk.live_count;
      if (!file.marks.empty()) {
        walk.noisy[file.block].stale = true;
        quieter = true;
      }
    }
    walk.by_name.erase(holders);
    if (quieter) round_marks = marks_of(&walk);
  }
  out_texts(round_marks, rounds);
}

void scan_all_leftovers() {
  bool failed = false;
  std::vector<dir_entry> entries = search_leftovers(&failed);
  if (failed) fatal(k_msg_cant_open_input, "*.%??");
  for (const dir_entry& entry : entries) {
    if (!has_leftover_number(entry.name)) continue;
    if ((entry.attrib & k_attr_not_file) != 0) continue;
    scan_whole_file(entry.name.c_str(), 0, nullptr, nullptr);
  }
}
