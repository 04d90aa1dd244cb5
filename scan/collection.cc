#include "scan/collection.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "driver/fatal.h"
#include "platform/dir_search.h"
#include "platform/input_file.h"
#include "platform/path.h"
#include "scan/fragment_scanner.h"

namespace {

// The leftover name's extension after ".%" must read as a whole number (or
// be empty), as strtol reads it.
bool has_leftover_number(const std::string& entry_name) {
  path_parts parts = split_host_path(entry_name);
  if (parts.ext.size() < 2) return false;
  const char* digits = parts.ext.c_str() + 2;
  char* end = nullptr;
  std::strtol(digits, &end, 10);
  return *end == '\0';
}

bool gave_fragments(const std::string& path) {
  fragment* f = frag_head;
  do {
    if (f->fr_is_new == 0 && path == f->fr_path) return true;
    f = f->fr_next;
  } while (f != frag_head);
  return false;
}

}  // namespace

void scan_file(const char* path, std::int16_t is_new, const char* name_filter) {
  input_file file;
  if (!open_input(&file, path)) fatal(k_msg_cant_open_input, path);
  bool kept_any = false;
  bool dropped_any = false;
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
      if (is_new == 0 && s.name != name_filter) {
        dropped_any = true;
      } else {
        kept_any = true;
        new_fragment(is_new, s.start_pos, s.end_pos, path, s.name.c_str(),
                     s.first_line, s.last_line, s.total_lines, s.part,
                     s.part_count);
      }
    }
    if (file.eof) break;
  }
  close_input(&file);
  // Once it gave fragments the file counts as scanned for every name, so the
  // lines of the names passed over would go with it if it were deleted.
  if (is_new == 0 && kept_any && dropped_any) keep_file(path);
}

void scan_leftovers() {
  if (frag_head == nullptr) return;
  fragment* s = frag_head;
  do {
    // Taking an unreadable directory for one without leftovers would write
    // their lines' new neighbours to a file of their own, which no later
    // run joins with them.
    bool failed = false;
    std::vector<dir_entry> found = search_leftovers(&failed);
    if (failed) fatal(k_msg_cant_open_input, "*.%??");
    for (const dir_entry& entry : found) {
      if (!has_leftover_number(entry.name)) continue;
      if ((entry.attrib & k_attr_not_file) != 0) continue;
      if (gave_fragments(entry.name)) continue;
      scan_file(entry.name.c_str(), 0, s->fr_name);
    }
    s = s->fr_next;
  } while (s != frag_head);
}
