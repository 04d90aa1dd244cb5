#pragma once
// Runs of data lines read side by side from two files, taken in one wide
// loop. Internal to trimming; tests reach it to check it line by line.

#include <cstddef>

#include "platform/input_file.h"

namespace line_pass {

// Takes at most most lines of later that are data lines seen in place (as
// read_ish_line would take them), each with earlier's next line, moving both
// files past each pair: earlier's line when its bytes are later's with a
// line end right after (a CR LF is one), else when it is a data line seen in
// place. Sets *differ when some pair taken is not the same line, else leaves
// it. Reads nothing, asks nothing. Returns how many. Only when
// wide_pass_used().
std::size_t take_data_line_pairs_wide(input_file* later, input_file* earlier,
                                      std::size_t most, bool* differ);

}  // namespace line_pass
