#include "extract/extract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/fragment.h"
#include "extract/final_name.h"
#include "extract/group_copy.h"
#include "extract/group_writers.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/current_dir.h"
#include "platform/dir_index.h"
#include "platform/dir_search.h"
#include "platform/fatal.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "platform/threads.h"
#include "scan/scan_way.h"

namespace {

// True when the fragments of each group number stand in one run, as
// grouping leaves them; a group is then copied by walking its run only.
bool groups_stand_together() {
  // As grouping leaves them, the runs' numbers rise: no run can repeat one.
  bool rising = true;
  const fragment* f = frag_head->fr_next;
  while (f != frag_head && rising) {
    rising = f->fr_group >= f->fr_prev->fr_group;
    f = f->fr_next;
  }
  if (rising) return true;
  std::unordered_set<std::int64_t> seen;
  f = frag_head;
  do {
    if (f == frag_head || f->fr_group != f->fr_prev->fr_group) {
      if (!seen.insert(f->fr_group).second) return false;
    }
    f = f->fr_next;
  } while (f != frag_head);
  return true;
}

// The group's last fragment in ring order, found as copy_group finds it.
const fragment* last_of_group(const fragment* first, bool together) {
  const std::int64_t group = first->fr_group;
  const fragment* last = first;
  const fragment* f = together ? first : frag_head;
  do {
    if (f->fr_group == group) {
      last = f;
    } else if (together) {
      break;
    }
    f = f->fr_next;
  } while (f != frag_head);
  return last;
}

// Puts before, path and after on the console as one text, built in the
// memo's string.
void say(name_memo* memo, std::string_view before, std::string_view path,
         std::string_view after = "\n") {
  std::string& line = memo->message;
  line.assign(before);
  line.append(path);
  line.append(after);
  out_text(line);
}

// finish_ish_file for the file temp, which out holds as
// close_output_for_naming left it. False when the file could be given no
// name: the run must end.
bool finish(name_memo* memo, const std::string& temp, output_file* out);

// What the pass keeps from group to group.
struct pass_state {
  name_memo memo;
  // A log holds fragments of many groups: its descriptor serves them all.
  input_cache inputs;
  bool together = false;
  // One string serves every group's name.
  std::string temp;
};

// A group to write, with whether it is complete. The ring does not change
// here, so that is known before the group is copied.
struct group_start {
  fragment* first = nullptr;
  bool complete = false;
};

// The groups in the order the pass writes them: a group again each time
// the ring passes from one group to another.
std::vector<group_start> list_groups(bool together) {
  std::vector<group_start> groups;
  std::int64_t current = 0;
  fragment* g = frag_head;
  do {
    if (g->fr_group != current) {
      current = g->fr_group;
      groups.push_back(
          group_start{g, is_complete_group(g, last_of_group(g, together))});
    }
    g = g->fr_next;
  } while (g != frag_head);
  return groups;
}

// About the bytes that the groups copy: each fragment but its last line.
std::int64_t fragment_bytes() {
  std::int64_t bytes = 0;
  const fragment* f = frag_head;
  do {
    bytes += f->fr_end_pos - f->fr_start_pos;
    f = f->fr_next;
  } while (f != frag_head);
  return bytes;
}

void choose_temp_name(pass_state* s, const group_start& group) {
  if (make_temp_name(&s->memo, group.first->fr_name, &s->temp) == 0) {
    fatal(k_msg_no_temp_name);
  }
}

// Writes and finishes one group on this thread, its temporary name chosen
// already (in s->temp).
void write_group_here(pass_state* s, const group_start& group) {
  const std::string& temp = s->temp;
  // A complete file mostly ends under its final name: made without a
  // directory entry, it is given that name at once instead of being
  // renamed.
  output_file out;
  const bool made = group.complete ? create_unnamed_output(&out, temp.c_str())
                                   : create_output(&out, temp.c_str());
  if (!made) fatal(k_msg_cant_create_temp, temp);
  out_text("Extract");
  bool carries_leftover = false;
  const group_copy_result copied = copy_group(
      &s->inputs, &out, group.first, s->together, &carries_leftover, nullptr);
  if (copied.how == group_copy::cant_open) {
    close_output(&out);
    fatal(k_msg_cant_open_input, copied.path);
  }
  if (copied.how == group_copy::cant_write) {
    close_output(&out);
    fatal(k_msg_cant_write, temp);
  }
  out_char('\n');
  if (!sync_for_cleanup(&out, carries_leftover)) {
    close_output(&out);
    fatal(k_msg_cant_write, temp);
  }
  if (group.complete) {
    if (!close_output_for_naming(&out)) fatal(k_msg_cant_write, temp);
    if (!finish(&s->memo, temp, &out)) fatal(k_msg_cant_write, temp);
  } else {
    if (!close_output(&out)) fatal(k_msg_cant_write, temp);
    say(&s->memo, "Create temporary file (", temp, ")\n");
  }
}

// The writer threads for the groups, 0 when the pass writes them all here:
// a single group, calls through the fault seam that must come in the order
// of one thread, or files that cannot be made without an entry (which alone
// keeps a file made ahead out of sight until its turn).
int writer_threads(std::size_t groups, std::int64_t bytes) {
  // Measured: with files of some 20 KiB on average four writers beat two,
  // with files of a few KiB the main thread's naming is the limit and two
  // beat four; more than four gained little.
  constexpr std::int64_t k_bytes_for_more_writers = std::int64_t{8} << 10;
  const int most_automatic =
      bytes >= k_bytes_for_more_writers * static_cast<std::int64_t>(groups) ? 4
                                                                            : 2;
  // One thread asked for is the pass alone.
  int count = worker_count();
  if (count == 1) count = 0;
  if (!worker_count_chosen()) count = std::min(count, most_automatic);
  if (count <= 0 || groups < 2 || fault_state::watched ||
      !unnamed_outputs_usable()) {
    return 0;
  }
  return groups < static_cast<std::size_t>(count) ? static_cast<int>(groups)
                                                  : count;
}

// Prints the line that copying the job's group here would have printed.
void print_extract_line(const group_job& job) {
  // Mostly a few marks: the line goes as one text.
  constexpr std::string_view k_word = "Extract";
  constexpr std::int64_t k_most_at_once = 64;
  if (job.dots <= k_most_at_once) {
    char line[k_word.size() + k_most_at_once + 1];
    const auto dots =
        static_cast<std::size_t>(std::max<std::int64_t>(0, job.dots));
    std::memcpy(line, k_word.data(), k_word.size());
    std::memset(line + k_word.size(), '.', dots);
    line[k_word.size() + dots] = '\n';
    out_text(std::string_view(line, k_word.size() + dots + 1));
    return;
  }
  out_text(k_word);
  for (std::int64_t n = 0; n < job.dots; ++n) out_char('.');
  out_char('\n');
}

// Names the file that the writers made for group i and prints what the
// pass prints of it. False when anything went otherwise than it would have
// here: nothing is then printed or named yet for the group, whose name is
// chosen.
bool take_written_group(pass_state* s, group_writers* w, std::size_t i,
                        const group_start& group) {
  group_job* job = wait_for_group(w, i);
  // Writers must not outlive the run that a fatal error ends.
  if (make_temp_name(&s->memo, group.first->fr_name, &s->temp) == 0) {
    stop_group_writers(w);
    fatal(k_msg_no_temp_name);
  }
  if (!job->written) return false;
  add_fault_calls(job->calls);
  output_file out = job->out;
  job->out = output_file{};
  if (job->carries_leftover && !sync_for_cleanup(&out, true)) {
    end_held_output(&out);
    return false;
  }
  const std::string& temp = s->temp;
  if (!group.complete) {
    // The exclusive creation of its temporary name, made late: an entry
    // made meanwhile refuses it as it would have refused the creation.
    if (!link_unnamed_output(&out, temp.c_str())) {
      end_held_output(&out);
      return false;
    }
    print_extract_line(*job);
    if (!end_held_output(&out)) {
      stop_group_writers(w);
      fatal(k_msg_cant_write, temp);
    }
    say(&s->memo, "Create temporary file (", temp, ")\n");
    return true;
  }
  print_extract_line(*job);
  out.unnamed_path = temp;
  if (!finish(&s->memo, temp, &out)) {
    stop_group_writers(w);
    fatal(k_msg_cant_write, temp);
  }
  return true;
}

// Writes the groups with writer threads as long as everything goes as it
// would here alone; returns the first group still to write here. A group
// at which something did not is written again here from its creation on,
// once every file made ahead of it is gone: the calls, the output and the
// files left are then those of writing it here in the first place.
std::size_t write_groups_ahead(pass_state* s,
                               const std::vector<group_start>& groups,
                               int threads) {
  // Chosen once for the processor; the writers only read the choice.
  (void)chosen_scan_way();
  group_writers w;
  w.firsts.reserve(groups.size());
  for (const group_start& group : groups) w.firsts.push_back(group.first);
  if (start_group_writers(&w, s->together, threads) == 0) return 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!take_written_group(s, &w, i, groups[i])) {
      stop_group_writers(&w);
      write_group_here(s, groups[i]);
      return i + 1;
    }
    pass_group_turn(&w);
    // Where linking a file in by its descriptor was refused, the files are
    // made with their entries from now on, as here alone.
    if (!unnamed_outputs_usable()) {
      stop_group_writers(&w);
      return i + 1;
    }
  }
  stop_group_writers(&w);
  return groups.size();
}

}  // namespace

void extract_groups() {
  if (frag_head == nullptr) return;
  pass_state s;
  // Most names asked for are free: one listing answers for them all.
  begin_dir_index();
  s.together = groups_stand_together();
  const std::vector<group_start> groups = list_groups(s.together);
  std::size_t next = 0;
  if (const int threads = writer_threads(groups.size(), fragment_bytes());
      threads > 0) {
    next = write_groups_ahead(&s, groups, threads);
  }
  for (; next < groups.size(); ++next) {
    choose_temp_name(&s, groups[next]);
    write_group_here(&s, groups[next]);
  }
  // Before the clean-up deletes any leftover read here.
  close_input_cache(&s.inputs);
  end_dir_index();
}

void finish_ish_file(const std::string& temp) {
  name_memo fresh;
  finish_ish_file(&fresh, temp);
}

void finish_ish_file(name_memo* memo, const std::string& temp) {
  // A file closed under its path: naming it is a rename.
  output_file closed;
  if (!finish(memo, temp, &closed)) fatal(k_msg_cant_write, temp);
}

namespace {

bool finish(name_memo* memo, const std::string& temp, output_file* out) {
  const final_choice c = choose_final_name(memo, temp);
  if (c.ish_taken) {
    say(memo, "Already exist ish file ",
        std::string_view(memo->final_path).substr(0, c.stem), ".ISH\n");
  }
  if (c.number == 100) {
    say(memo, "Extract to ", temp);
    return name_output(out, temp.c_str(), nullptr) != naming::lost;
  }
  const std::string& final_path = memo->final_path;
  say(memo, "Extract to ", final_path);
  // Never replaces an entry that appeared meanwhile; the file then keeps its
  // temporary name.
  const naming named = name_output(out, temp.c_str(), final_path.c_str());
  if (named == naming::lost) return false;
  if (named == naming::as_final) note_final_named(memo, temp, c);
  return true;
}

}  // namespace
