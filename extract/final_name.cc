#include "extract/final_name.h"

#include <string_view>

#include "platform/dir_search.h"
#include "platform/path.h"

bool is_complete_group(const fragment* first, const fragment* last) {
  bool all_parts =
      (first->fr_part == -1 && last->fr_part == -1) ||
      (first->fr_part == 1 && last->fr_part == last->fr_part_count);
  return all_parts && first->fr_first_line >= 1 && first->fr_first_line <= 3 &&
         last->fr_last_line == last->fr_total_lines;
}

final_choice choose_final_name(name_memo* memo, const std::string& temp) {
  // The final names are temp with other extensions, built in one string
  // whose last bytes change.
  const host_path_cuts cuts = cut_host_path(temp);
  final_choice c;
  c.known = &known_of(&memo->names, std::string_view(temp).substr(
                                        cuts.drive, cuts.name_end - cuts.drive))
                 .final;
  known_final& known = *c.known;
  std::string& final_path = memo->final_path;
  final_path.assign(temp, 0, cuts.name_end);
  if (cuts.separator != 0) final_path.push_back(cuts.separator);
  c.stem = final_path.size();
  final_path.append(".ISH");
  if (!known.ish_taken && !name_taken(memo, final_path)) return c;
  known.ish_taken = true;
  c.ish_taken = true;
  final_path.resize(c.stem);
  final_path.append(".I00");
  char* digits = final_path.data() + c.stem + 2;
  c.number = 100;
  if (!memo->planning) {
    if (known.lowest <= 99)
      c.number = first_free_number(&final_path, known.lowest);
    known.lowest = c.number;
    return c;
  }
  for (int n = known.lowest; n <= 99 && c.number == 100; ++n) {
    put_two_digits(digits, n);
    if (!name_taken(memo, final_path)) c.number = n;
  }
  known.lowest = c.number;
  return c;
}

void note_final_named(name_memo* memo, const std::string& temp,
                      const final_choice& c) {
  if (c.number < 0) {
    c.known->ish_taken = true;
  } else {
    c.known->lowest = c.number + 1;
  }
  note_temp_freed(memo, temp);
}
