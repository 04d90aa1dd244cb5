#include "analysis/trim.h"

#include <cstring>

#include "analysis/fragment.h"
#include "analysis/order.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/line_reader.h"

namespace {

std::int32_t next32(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
}

std::int32_t previous32(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - 1u);
}

bool is_separator(line_kind kind) {
  return kind == line_kind::separator || kind == line_kind::labelled_separator;
}

// Reads lines until an ish line; false at the end of the file. With
// line_end, the position after every line read goes there (false when that
// query fails).
bool read_ish_line(input_file* file, char* line, line_kind* kind,
                   std::int64_t* line_end = nullptr) {
  std::size_t length = 0;
  for (;;) {
    read_log_line(line, k_line_limit, file, &length);
    if (file->eof) return false;
    if (line_end != nullptr && !tell_input(file, line_end)) return false;
    *kind = classify_line(line, length, template_set::copy, nullptr);
    if (*kind != line_kind::other) return true;
  }
}

enum class step { advance, stay, dropped, stop };

struct open_pair {
  input_file a;
  input_file b;
  ~open_pair() {
    close_input(&a);
    close_input(&b);
  }
};

step examine_pair(fragment* a, fragment* b, cut_order* order) {
  if (cmp_name_parts(a, b) != 0) return step::advance;
  if (a->fr_last_line < b->fr_first_line) return step::advance;

  open_pair files;
  char a_line[k_line_limit];
  char b_line[k_line_limit];
  line_kind kind = line_kind::other;

  if (!open_input(&files.a, a->fr_path)) return step::stop;
  if (!seek_input(&files.a, a->fr_start_pos)) return step::stop;
  std::int32_t a_number = a->fr_first_line;
  while (a_number < b->fr_first_line) {
    if (!read_ish_line(&files.a, a_line, &kind)) return step::stop;
    a_number = next32(a_number);
    if (is_separator(kind)) out_char('.');
  }

  if (!open_input(&files.b, b->fr_path)) return step::stop;
  if (!seek_input(&files.b, b->fr_start_pos)) return step::stop;
  bool differs = false;
  bool structure = false;
  std::int32_t b_number = b->fr_first_line;
  std::int64_t b_line_end = b->fr_start_pos;
  while (b_number <= b->fr_last_line) {
    if (a_number > a->fr_last_line || b_number > a->fr_last_line) break;
    if (!read_ish_line(&files.a, a_line, &kind)) return step::stop;
    if (!read_ish_line(&files.b, b_line, &kind, &b_line_end)) {
      return step::stop;
    }
    if (is_separator(kind)) out_char('.');
    if (kind != line_kind::data) structure = true;
    if (std::strcmp(a_line, b_line) != 0) differs = true;
    a_number = next32(a_number);
    b_number = next32(b_number);
  }
  close_input(&files.a);
  close_input(&files.b);

  bool b_used_up = b_number > b->fr_last_line;
  if (!differs && b_used_up) {
    free_fragment(b);
    return step::dropped;
  }
  if (differs && b_used_up) return step::advance;
  fragment* head = nullptr;
  if (differs && structure) {
    head =
        new_fragment(b->fr_is_new, b->fr_start_pos, b->fr_end_pos, b->fr_path,
                     b->fr_name, b->fr_first_line, b->fr_last_line,
                     b->fr_total_lines, b->fr_part, b->fr_part_count);
    head->fr_last_line = previous32(b_number);
    head->fr_end_pos = b_line_end;
  }
  b->fr_first_line = b_number;
  b->fr_start_pos = b_line_end;
  reorder_after_cut(order, a, b, head);
  return step::stay;
}

}  // namespace

void trim_overlaps() {
  if (frag_head == nullptr) return;
  fragment* cursor = frag_head;
  cut_order order;
  while (cursor->fr_next != frag_head) {
    settle_cut_order(&order, cursor);
    switch (examine_pair(cursor, cursor->fr_next, &order)) {
      case step::advance:
        cursor = cursor->fr_next;
        break;
      case step::stay:
        break;
      case step::dropped:
        // The fragment that followed the freed one; the head again when it
        // was the last, and the walk then starts over.
        cursor = cursor->fr_next;
        break;
      case step::stop:
        finish_cut_order(&order);
        return;
    }
  }
  finish_cut_order(&order);
}
