/*
 * Runs the reading phases over logs and leftovers with standard output silenced, then describes
 * the resulting groups one at a time and plans what extraction would do with them. begin_survey
 * leaves the fragments in a circular ring, next_group walks it once, and end_survey lists the
 * deletions and frees it. Planned names are kept in the walk's memo, so groups must be planned in
 * ring order. Once the planned run would stop, the remaining groups are still described and
 * counted, but no longer planned.
 */
#include "report/survey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/group.h"
#include "analysis/kept_files.h"
#include "analysis/order.h"
#include "analysis/string_pool.h"
#include "analysis/trim.h"
#include "driver/command_line.h"
#include "extract/final_name.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/current_dir.h"
#include "platform/dir_index.h"
#include "platform/fatal.h"

namespace {

// A fatal message as the run writes it, without the newlines around it.
std::string message_text(const char* message, const std::string& path = {}) {
  std::string text = fatal_text(message, path);
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Adds [first, last] to ranges that rise by their first line, merging it
// with the last one where they touch.
void add_range(std::vector<line_range>* ranges, std::int64_t first,
               std::int64_t last) {
  // Drops an empty range, which lets gaps pass its final stretch without checking whether anything
  // is left.
  if (last < first) return;
  // The + 1 joins neighbours: 1-10 and 11-20 become 1-20, while 12-20 would stay apart and leave
  // 11 missing.
  if (!ranges->empty() && first <= ranges->back().last + 1) {
    // The maximum keeps a range that lies inside the last one from shortening it: 1-20 followed by
    // 5-8 stays 1-20.
    ranges->back().last = std::max(ranges->back().last, last);
    return;
  }
  ranges->push_back(line_range{first, last});
}

// What of 1 to total the merged ranges do not hold.
std::vector<line_range> gaps(const std::vector<line_range>& held,
                             std::int64_t total) {
  std::vector<line_range> missing;
  // The lowest number not yet accounted for. With 1-10 and 15-20 held of 30, it goes from 1 to 11,
  // giving 11-14, then to 21, giving 21-30.
  std::int64_t next = 1;
  for (const line_range& r : held) {
    // Capped at total, because held lines may lie beyond it: 40-50 held of 30 gives 1-30 missing.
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
    // A new part begins where the part number changes, so this relies on the ring keeping the
    // fragments of one part together.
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
    // Tested before stepping on: the ring is circular, so no null would end the loop.
    if (f == last) break;
    f = f->fr_next;
  }
  // Waits until all fragments are in, since both the held ranges and the total may change up to
  // the last one. A total of 0 yields no missing lines.
  for (part_view& p : g->parts) p.missing = gaps(p.held, p.total_lines);
  const std::int16_t count = first->fr_part_count;
  // Unsplit and undetermined parts, -1 and 0, have no part list to check. Parts 1 and 3 of 4 give
  // 2 and 4 as missing.
  if (first->fr_part >= 1 && count >= 1) {
    std::vector<line_range> held;
    for (const part_view& p : g->parts) add_range(&held, p.part, p.part);
    g->missing_parts = gaps(held, count);
  }
}

// Plans what extraction does with the new group g (first fragment first),
// as the pass would decide it. False when the run stops at this group.
bool plan_group(survey_walk* walk, const fragment* first, group_view* g,
                run_view* view) {
  name_memo* memo = &walk->memo;
  std::string& temp = walk->temp;
  if (make_temp_name(memo, first->fr_name, &temp) == 0) {
    view->fatal_message = message_text(k_msg_no_temp_name);
    view->fatal_group = g->number;
    return false;
  }
  // Comes after the temporary name is made, because the message quotes it. When both fail, the
  // missing name is what gets reported.
  if (!walk->writable) {
    view->fatal_message = message_text(k_msg_cant_create_temp, temp);
    view->fatal_group = g->number;
    return false;
  }
  // Set only past both stops, so a group at which the run ends is not shown as writing a file.
  g->writes_file = true;
  if (!g->complete) {
    g->writes = temp;
    g->result_lines.push_back("Create temporary file (" + temp + ")");
    plan_entry(memo, temp);
    return true;
  }
  const final_choice c = choose_final_name(memo, temp);
  g->ish_taken = c.ish_taken;
  if (c.ish_taken) {
    // The stem serves as a length: final_path is cut there and given the ISH extension.
    g->ish_path.assign(memo->final_path, 0, c.stem);
    g->ish_path += ".ISH";
    g->result_lines.push_back("Already exist ish file " + g->ish_path);
  }
  // 100 stands for no free final name; the group then stays under its temporary name although it
  // is complete.
  if (c.number == 100) {
    g->writes = temp;
    g->keeps_temporary = true;
  } else {
    g->writes = memo->final_path;
    note_final_named(memo, temp, c);
  }
  g->result_lines.push_back("Extract to " + g->writes);
  plan_entry(memo, g->writes);
  return true;
}

// Adds g to the run's counts.
void count_group(const group_view& g, run_view* view) {
  ++view->groups;
  ++(g.complete ? view->complete : view->incomplete);
  for (const line_range& r : g.missing_parts) {
    // Both ends are included, so 3-5 counts as three.
    view->missing_parts += r.last - r.first + 1;
  }
  for (const part_view& p : g.parts) {
    for (const line_range& r : p.missing) {
      view->missing_lines += r.last - r.first + 1;
    }
  }
}

}  // namespace

void begin_survey(const std::vector<std::string>& log_names, survey_walk* walk,
                  run_view* view) {
  view->logs_given = !log_names.empty();
  // The phases print as they go in a real run; their output must stay out of the report until
  // quiet_stdout_end.
  quiet_stdout_begin();
  if (log_names.empty()) {
    scan_all_leftovers();
  } else {
    scan_patterns(log_names);
    scan_leftovers();
  }
  // The phases build on each other: overlaps are trimmed in the sorted ring, and next_group later
  // finds the groups by the numbers given last.
  sort_fragments();
  trim_overlaps();
  view->nothing_new = any_new_fragment() == 0;
  number_groups();
  quiet_stdout_end();
  // With no fragments this is null, and the first next_group returns false.
  walk->next = frag_head;
  walk->memo.planning = true;
  // Without a new fragment nothing is extracted, so no group is planned and end_survey lists no
  // deletions.
  walk->planning = !view->nothing_new;
  walk->writable = current_dir_writable();
  // The names the plan asks for, answered as the run's are.
  begin_dir_index();
}

bool next_group(survey_walk* walk, run_view* view, group_view* g) {
  const fragment* first = walk->next;
  if (first == nullptr) return false;
  const fragment* last = first;
  bool any_new = first->fr_is_new != 0;
  // Reaches the group's last fragment. The test against frag_head stops the walk from wrapping
  // round, as it would when one group fills the ring.
  while (last->fr_next != frag_head &&
         last->fr_next->fr_group == first->fr_group) {
    last = last->fr_next;
    any_new = any_new || last->fr_is_new != 0;
  }
  // Back at the head means that all groups are done, which null records for the next call.
  walk->next = last->fr_next == frag_head ? nullptr : last->fr_next;
  *g = group_view{};
  // count_group raises the counter at the end of this call, so the first group gets 1.
  g->number = view->groups + 1;
  g->name = first->fr_name;
  g->is_new = any_new;
  g->complete = is_complete_group(first, last);
  describe_parts(first, last, g);
  for (const fragment* f = first;; f = f->fr_next) {
    // Old fragments are sorted by their group: with a new fragment in it their lines are carried
    // into a new file, otherwise they stay behind. A leftover with fragments in both kinds of
    // group lands in both sets.
    if (f->fr_is_new == 0) {
      (any_new ? walk->carried : walk->held_back).insert(f->fr_path);
    }
    if (f == last) break;
  }
  if (walk->planning && g->is_new) {
    // Needs the number and completeness set above. A false result ends planning for good, as the
    // run would go no further.
    walk->planning = plan_group(walk, first, g, view);
  }
  count_group(*g, view);
  return true;
}

void end_survey(survey_walk* walk, run_view* view) {
  end_dir_index();
  // The leftovers whose lines went into a new file, less those that also
  // hold lines the run carries nowhere.
  if (walk->planning) {
    // Skipped when the run would stop early or has nothing new, so no deletions are listed then.
    for (std::string_view p : walk->carried) {
      if (walk->held_back.count(p) == 0 && !is_kept(p.data())) {
        // Makes a copy, since the view's bytes do not outlast the release of the ring below.
        view->deletes.emplace_back(p);
      }
    }
    // An unordered set gives no fixed order, so the list is sorted to make the report repeatable.
    std::sort(view->deletes.begin(), view->deletes.end(),
              [](const std::string& a, const std::string& b) {
                return std::strcmp(a.c_str(), b.c_str()) < 0;
              });
  }
  // The sets hold views of the fragments' paths, so they are emptied before those go.
  walk->carried.clear();
  walk->held_back.clear();
  while (frag_head != nullptr) free_fragment(frag_head);
  // Comes last, after the fragments that use the pooled strings are freed.
  reset_string_pool();
}
