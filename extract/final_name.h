#pragma once
// What finishing decides for a group before anything is written: whether it
// is complete, and which final name its file takes. The extraction pass and
// the report both decide through here, so the report says what the pass
// will do.

#include <cstddef>
#include <string>

#include "analysis/fragment.h"
#include "extract/temp_name.h"

// The completeness test of a group, by its first and last fragment in ring
// order.
bool is_complete_group(const fragment* first, const fragment* last);

// The final name chosen for a complete temporary file.
struct final_choice {
  bool ish_taken = false;        // NAME.ISH exists, which the pass prints
  int number = -1;               // -1 NAME.ISH, 0 to 99 NAME.Inn, 100 none free
  std::size_t stem = 0;          // length of memo->final_path but its extension
  known_final* known = nullptr;  // valid until the memo's next lookup
};

// Chooses the final name of the complete temporary file temp, which then
// stands in memo->final_path (unless number is 100: the file keeps temp).
final_choice choose_final_name(name_memo* memo, const std::string& temp);

// Notes that temp now bears the final name c chose, and its own name is
// free again.
void note_final_named(name_memo* memo, const std::string& temp,
                      const final_choice& c);
