#include "extract/extract.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "analysis/fragment.h"
#include "extract/cleanup.h"
#include "extract/copy.h"
#include "extract/final_name.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/dir_index.h"
#include "platform/dir_search.h"
#include "platform/fatal.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/path.h"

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
// close_output_for_naming left it.
void finish(name_memo* memo, const std::string& temp, output_file* out);

// Copies every fragment of the group into out, in ring order: the run from
// first when the groups stand together, else those of the whole ring.
// Sets *carries_leftover when lines of a leftover went in.
void copy_group(input_cache* inputs, output_file* out, const std::string& temp,
                fragment* first, bool together, bool* carries_leftover) {
  std::int64_t group = first->fr_group;
  fragment* f = together ? first : frag_head;
  do {
    if (f->fr_group == group) {
      if (f->fr_is_new == 0) *carries_leftover = true;
      input_file in;
      if (!open_cached_input(inputs, &in, f->fr_path)) {
        close_output(out);
        fatal(k_msg_cant_open_input, f->fr_path);
      }
      const int copied = copy_fragment(out, &in, f);
      release_cached_input(inputs, &in);
      if (copied == 0) {
        close_output(out);
        fatal(k_msg_cant_write, temp);
      }
    } else if (together) {
      break;
    }
    f = f->fr_next;
  } while (f != frag_head);
}

}  // namespace

void extract_groups() {
  if (frag_head == nullptr) return;
  std::int64_t current = 0;
  name_memo memo;
  // Most names asked for are free: one listing answers for them all.
  begin_dir_index();
  // A log holds fragments of many groups: its descriptor serves them all.
  input_cache inputs;
  bool together = groups_stand_together();
  // One string serves every group's name.
  std::string temp;
  fragment* g = frag_head;
  do {
    if (g->fr_group != current) {
      current = g->fr_group;
      if (make_temp_name(&memo, g->fr_name, &temp) == 0) {
        fatal(k_msg_no_temp_name);
      }
      // The ring does not change here, so whether the group is complete is
      // known before it is copied. A complete file mostly ends under its
      // final name: made without a directory entry, it is given that name
      // at once instead of being renamed.
      const bool complete = is_complete_group(g, last_of_group(g, together));
      output_file out;
      const bool made = complete ? create_unnamed_output(&out, temp.c_str())
                                 : create_output(&out, temp.c_str());
      if (!made) fatal(k_msg_cant_create_temp, temp);
      out_text("Extract");
      bool carries_leftover = false;
      copy_group(&inputs, &out, temp, g, together, &carries_leftover);
      out_char('\n');
      // The clean-up deletes the leftovers whose lines this file carries, so
      // those lines must be on disk first; files made from logs alone need
      // no such care.
      if (carries_leftover && !note_leftover_carrier(&out)) {
        close_output(&out);
        fatal(k_msg_cant_write, temp);
      }
      if (complete) {
        if (!close_output_for_naming(&out)) fatal(k_msg_cant_write, temp);
        finish(&memo, temp, &out);
      } else {
        if (!close_output(&out)) fatal(k_msg_cant_write, temp);
        say(&memo, "Create temporary file (", temp, ")\n");
      }
    }
    g = g->fr_next;
  } while (g != frag_head);
  // Before the clean-up deletes any leftover read here.
  close_input_cache(&inputs);
  end_dir_index();
}

void finish_ish_file(const std::string& temp) {
  name_memo fresh;
  finish_ish_file(&fresh, temp);
}

void finish_ish_file(name_memo* memo, const std::string& temp) {
  // A file closed under its path: naming it is a rename.
  output_file closed;
  finish(memo, temp, &closed);
}

namespace {

void finish(name_memo* memo, const std::string& temp, output_file* out) {
  const final_choice c = choose_final_name(memo, temp);
  if (c.ish_taken) {
    say(memo, "Already exist ish file ",
        std::string_view(memo->final_path).substr(0, c.stem), ".ISH\n");
  }
  if (c.number == 100) {
    say(memo, "Extract to ", temp);
    if (name_output(out, temp.c_str(), nullptr) == naming::lost) {
      fatal(k_msg_cant_write, temp);
    }
    return;
  }
  const std::string& final_path = memo->final_path;
  say(memo, "Extract to ", final_path);
  // Never replaces an entry that appeared meanwhile; the file then keeps its
  // temporary name.
  const naming named = name_output(out, temp.c_str(), final_path.c_str());
  if (named == naming::lost) fatal(k_msg_cant_write, temp);
  if (named == naming::as_final) note_final_named(memo, temp, c);
}

}  // namespace
