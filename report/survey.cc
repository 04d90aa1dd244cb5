#include "report/survey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "analysis/fragment.h"
#include "analysis/group.h"
#include "analysis/kept_files.h"
#include "analysis/string_pool.h"
#include "analysis/trim.h"
#include "driver/command_line.h"
#include "driver/fatal.h"
#include "extract/final_name.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/current_dir.h"
#include "platform/dir_index.h"
#include "scan/collection.h"

namespace {

// A fatal message as the run writes it, without the newlines around it.
std::string message_text(const char* message, const std::string& path = {}) {
  std::string text = message;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Adds [first, last] to ranges that rise by their first line, merging it
// with the last one where they touch.
void add_range(std::vector<line_range>* ranges, std::int64_t first,
               std::int64_t last) {
  if (last < first) return;
  if (!ranges->empty() && first <= ranges->back().last + 1) {
    ranges->back().last = std::max(ranges->back().last, last);
    return;
  }
  ranges->push_back(line_range{first, last});
}

// What of 1 to total the merged ranges do not hold.
std::vector<line_range> gaps(const std::vector<line_range>& held,
                             std::int64_t total) {
  std::vector<line_range> missing;
  std::int64_t next = 1;
  for (const line_range& r : held) {
    if (r.first > next) add_range(&missing, next, std::min(r.first - 1, total));
    next = std::max(next, r.last + 1);
    if (next > total) break;
  }
  add_range(&missing, next, total);
  return missing;
}

// The parts of the group from first to last, in ring order.
void describe_parts(const fragment* first, const fragment* last,
                    group_view* g) {
  const fragment* f = first;
  for (;;) {
    if (g->parts.empty() || g->parts.back().part != f->fr_part) {
      g->parts.emplace_back();
      g->parts.back().part = f->fr_part;
      g->parts.back().part_count = f->fr_part_count;
    }
    part_view& p = g->parts.back();
    p.total_lines = f->fr_total_lines;
    add_range(&p.held, f->fr_first_line, f->fr_last_line);
    p.pieces.push_back(piece_view{f->fr_path, f->fr_is_new != 0,
                                  f->fr_first_line, f->fr_last_line,
                                  f->fr_start_pos, f->fr_end_pos});
    if (f == last) break;
    f = f->fr_next;
  }
  for (part_view& p : g->parts) p.missing = gaps(p.held, p.total_lines);
  const std::int16_t count = first->fr_part_count;
  if (first->fr_part >= 1 && count >= 1) {
    std::vector<line_range> held;
    for (const part_view& p : g->parts) add_range(&held, p.part, p.part);
    g->missing_parts = gaps(held, count);
  }
}

// Plans what extraction does with the new group g (first fragment first),
// as the pass would decide it. False when the run stops at this group.
bool plan_group(name_memo* memo, bool writable, const fragment* first,
                group_view* g, run_view* view, std::string* temp) {
  if (make_temp_name(memo, first->fr_name, temp) == 0) {
    view->fatal_message = message_text(k_msg_no_temp_name);
    view->fatal_group = g->number;
    return false;
  }
  if (!writable) {
    view->fatal_message = message_text(k_msg_cant_create_temp, *temp);
    view->fatal_group = g->number;
    return false;
  }
  g->writes_file = true;
  if (!g->complete) {
    g->writes = *temp;
    g->result_lines.push_back("Create temporary file (" + *temp + ")");
    plan_entry(memo, *temp);
    return true;
  }
  const final_choice c = choose_final_name(memo, *temp);
  g->ish_taken = c.ish_taken;
  if (c.ish_taken) {
    g->result_lines.push_back("Already exist ish file " +
                              memo->final_path.substr(0, c.stem) + ".ISH");
  }
  if (c.number == 100) {
    g->writes = *temp;
  } else {
    g->writes = memo->final_path;
    note_final_named(memo, *temp, c);
  }
  g->result_lines.push_back("Extract to " + g->writes);
  plan_entry(memo, g->writes);
  return true;
}

// Leftover files by whether their lines go into a new file.
struct leftover_fates {
  std::unordered_set<std::string> carried;    // in a group the run writes
  std::unordered_set<std::string> held_back;  // in a group it drops
};

// Notes the leftover files of the group first to last.
void note_leftovers(const fragment* first, const fragment* last, bool is_new,
                    leftover_fates* fates) {
  for (const fragment* f = first;; f = f->fr_next) {
    if (f->fr_is_new == 0) {
      (is_new ? fates->carried : fates->held_back).insert(f->fr_path);
    }
    if (f == last) break;
  }
}

// The leftovers the clean-up deletes: those whose lines went into a new
// file, less those that also hold lines the run carries nowhere.
std::vector<std::string> planned_deletes(const leftover_fates& fates) {
  std::vector<std::string> deletes;
  for (const std::string& p : fates.carried) {
    if (fates.held_back.count(p) == 0 && !is_kept(p.c_str())) {
      deletes.push_back(p);
    }
  }
  std::sort(deletes.begin(), deletes.end(),
            [](const std::string& a, const std::string& b) {
              return std::strcmp(a.c_str(), b.c_str()) < 0;
            });
  return deletes;
}

void describe_groups(run_view* view) {
  if (frag_head == nullptr) return;
  name_memo memo;
  memo.planning = true;
  bool planning = !view->nothing_new;
  const bool writable = current_dir_writable();
  std::string temp;
  leftover_fates fates;
  begin_dir_index();
  const fragment* first = frag_head;
  std::int64_t number = 0;
  do {
    const fragment* last = first;
    bool any_new = first->fr_is_new != 0;
    while (last->fr_next != frag_head &&
           last->fr_next->fr_group == first->fr_group) {
      last = last->fr_next;
      any_new = any_new || last->fr_is_new != 0;
    }
    group_view g;
    g.number = ++number;
    g.name = first->fr_name;
    g.is_new = any_new;
    g.complete = is_complete_group(first, last);
    describe_parts(first, last, &g);
    note_leftovers(first, last, g.is_new, &fates);
    if (planning && g.is_new) {
      planning = plan_group(&memo, writable, first, &g, view, &temp);
    }
    view->groups.push_back(std::move(g));
    first = last->fr_next;
  } while (first != frag_head);
  end_dir_index();
  if (planning) view->deletes = planned_deletes(fates);
}

}  // namespace

run_view survey(const std::vector<std::string>& log_names) {
  frag_head = nullptr;
  reset_string_pool();
  reset_kept_files();
  run_view view;
  view.logs_given = !log_names.empty();
  quiet_stdout_begin();
  if (log_names.empty()) {
    scan_all_leftovers();
  } else {
    for (const std::string& name : log_names) scan_pattern(name);
    scan_leftovers();
  }
  sort_fragments();
  trim_overlaps();
  view.nothing_new = any_new_fragment() == 0;
  number_groups();
  quiet_stdout_end();
  describe_groups(&view);
  while (frag_head != nullptr) free_fragment(frag_head);
  reset_string_pool();
  return view;
}
