/*
 * Runs the salvage passes the long way round, searching for leftovers again for each fragment of
 * the ring and testing candidate names one by one. The passes share the ring at frag_head: the
 * scans fill it, then it is sorted, trimmed and grouped, and extraction reads it. Extraction
 * writes a group to a temporary file and renames that file only when the group is complete.
 */
#include "support/literal_passes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/run_state.h"
#include "driver/command_line.h"
#include "driver/console_text.h"
#include "extract/cleanup.h"
#include "extract/copy.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/fatal.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "support/literal_analysis.h"

namespace {

// Reads the head before testing anything, so the ring must not be empty; literal_scan_leftovers
// returns early in that case.
bool gave_fragments(const std::string& path) {
  const fragment* f = frag_head;
  do {
    if (f->fr_is_new == 0 && std::strcmp(f->fr_path, path.c_str()) == 0) {
      return true;
    }
    f = f->fr_next;
  } while (f != frag_head);
  return false;
}

// Checks the two ends of a group only, not the fragments between them. Part 1/3 first and 3/3 last
// pass; 2/3 first does not.
bool complete(const fragment* first, const fragment* last) {
  bool parts = (first->fr_part == -1 && last->fr_part == -1) ||
               (first->fr_part == 1 && last->fr_part == last->fr_part_count);
  return parts && first->fr_first_line >= 1 && first->fr_first_line <= 3 &&
         last->fr_last_line == last->fr_total_lines;
}

}  // namespace

void literal_scan_leftovers() {
  if (frag_head == nullptr) return;
  const fragment* s = frag_head;
  do {
    // Searched again per fragment because scan_file takes that fragment's name: a leftover that
    // gave nothing for one name is tried again for the next.
    for (const dir_entry& entry : search_leftovers()) {
      path_parts parts = split_host_path(entry.name);
      if (parts.ext.size() < 2) continue;
      char* end = nullptr;
      // ext includes the dot, so .%07 leaves 07 and passes, while .%0a stops at the a and is
      // skipped.
      std::strtol(parts.ext.c_str() + 2, &end, 10);
      if (*end != '\0') continue;
      if ((entry.attrib & (k_attr_directory | k_attr_volume_label)) != 0) {
        continue;
      }
      if (gave_fragments(entry.name)) continue;
      scan_file(entry.name.c_str(), 0, s->fr_name);
    }
    s = s->fr_next;
  } while (s != frag_head);
}

int literal_make_temp_name(const char* name, std::string* path) {
  path_parts parts;
  parts.name = dos_base_name(name);
  for (int n = 0; n <= 99; ++n) {
    char ext[16];
    // The doubled percent sign prints as one, so n = 7 gives .%07.
    std::snprintf(ext, sizeof ext, ".%%%02d", n);
    parts.ext = ext;
    *path = join_host_path(parts);
    if (!entry_exists(*path)) return 1;
  }
  return 0;
}

void literal_finish_ish_file(const std::string& temp) {
  path_parts parts = split_host_path(temp);
  parts.ext = ".ISH";
  std::string final_path = join_host_path(parts);
  if (entry_exists(final_path)) {
    out_text("Already exist ish file " + final_path + "\n");
    bool found = false;
    // With NAME.ISH and NAME.I00 present the loop ends on NAME.I01. When all hundred are taken,
    // the file keeps its temporary name.
    for (int n = 0; n <= 99 && !found; ++n) {
      char ext[16];
      std::snprintf(ext, sizeof ext, ".I%02d", n);
      parts.ext = ext;
      final_path = join_host_path(parts);
      found = !entry_exists(final_path);
    }
    if (!found) {
      out_text("Extract to " + temp + "\n");
      return;
    }
  }
  out_text("Extract to " + final_path + "\n");
  rename_no_replace(temp.c_str(), final_path.c_str());
}

void literal_extract_groups() {
  if (frag_head == nullptr) return;
  std::int64_t current = 0;
  const fragment* g = frag_head;
  do {
    // A new file starts where the group number changes, so a group's fragments must stand together
    // in the ring, or the group would be extracted twice. As current begins at 0, group 0 at the
    // head is passed over.
    if (g->fr_group != current) {
      current = g->fr_group;
      std::string temp;
      if (literal_make_temp_name(g->fr_name, &temp) == 0) {
        fatal(k_msg_no_temp_name);
      }
      output_file out;
      if (!create_output(&out, temp.c_str())) {
        fatal(k_msg_cant_create_temp, temp);
      }
      out_text("Extract");
      bool carries_leftover = false;
      const fragment* last = nullptr;
      const fragment* f = frag_head;
      do {
        if (f->fr_group == current) {
          last = f;
          if (f->fr_is_new == 0) carries_leftover = true;
          input_file in;
          if (!open_input(&in, f->fr_path)) {
            close_output(&out);
            fatal(k_msg_cant_open_input, f->fr_path);
          }
          if (copy_fragment(&out, &in, f) == 0) {
            close_output(&out);
            close_input(&in);
            fatal(k_msg_cant_write, temp);
          }
          close_input(&in);
        }
        f = f->fr_next;
      } while (f != frag_head);
      out_char('\n');
      // delete_consumed runs later and a leftover may hold the only copy of these lines, so the
      // new file must be on disk before that.
      if (carries_leftover && !sync_output(&out)) {
        close_output(&out);
        fatal(k_msg_cant_write, temp);
      }
      if (!close_output(&out)) fatal(k_msg_cant_write, temp);
      if (complete(g, last)) {
        literal_finish_ish_file(temp);
      } else {
        out_text("Create temporary file (" + temp + ")\n");
      }
    }
    g = g->fr_next;
  } while (g != frag_head);
}

int literal_velkor_main(int argc, char** argv) {
  reset_run_state();
  init_console();
  parse_args(argc, argv);
  print_banner();

  out_text("Scan");
  scan_inputs(argc, argv);
  literal_scan_leftovers();
  out_char('\n');

  literal_sort_fragments();
  out_text("Analyze");
  literal_trim_overlaps();
  out_char('\n');

  // Leaves before extraction and delete_consumed, so a run that brings nothing new keeps its
  // leftovers.
  if (any_new_fragment() == 0) {
    out_text("No new ish file\n");
    flush_console();
    return 0;
  }

  literal_group_fragments();
  literal_extract_groups();
  drop_new_fragments();
  sort_by_source();
  delete_consumed();
  flush_console();
  return 0;
}
