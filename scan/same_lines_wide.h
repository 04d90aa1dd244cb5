#pragma once
// Runs of lines read side by side from two files, taken in one wide loop:
// the wide way of trimming's runs (line_runs::take_ish_lines and
// line_runs::take_line_pairs). Runs only in the wide way; tests call it to
// hold it against the lines read one by one.

#include <cstddef>

#include "platform/input_file.h"

namespace line_pass {

// Takes at most most lines of later that are data lines read in place (as
// read_ish_line would take them), each with earlier's next line, and moves
// both files past each pair. Earlier's line is taken when its bytes are
// later's with a line end right after (a CR LF is one), or else when it is
// a data line read in place. Sets *differ when some pair taken is not the
// same line, else leaves it. Asks nothing. Returns how many.
std::size_t take_data_line_pairs_wide(input_file* later, input_file* earlier,
                                      std::size_t most, bool* differ);

// What take_line_pairs_wide found in the pairs it took.
struct line_pairs {
  std::size_t pairs = 0;
  std::size_t later_marks = 0;    // separator lines of later among them
  std::size_t earlier_marks = 0;  // and of earlier
  bool differ = false;            // some pair is not the same line
  bool structure = false;         // some line of later is not a data line
};

// Takes at most most pairs of ish lines, later's next one with earlier's,
// each as read_ish_line with the copy set would read it, passing over the
// other lines before either. It goes on while each line up to the next
// pair can be told (classified) in place: read in place, shorter than the
// line limit, with no control byte but Ctrl-Z, and Ctrl-Z only in a data
// line or a short other line. Moves both files past the last pair taken.
// When differ is set the pairs are not compared and differ comes back set.
// Asks nothing.
line_pairs take_line_pairs_wide(input_file* later, input_file* earlier,
                                std::size_t most, bool differ);

// What take_ish_lines_wide passed.
struct ish_lines {
  std::size_t lines = 0;  // ish lines
  std::size_t marks = 0;  // separator lines among them
};

// Passes at most most ish lines of the file from its position on, each as
// read_ish_line with the copy set would read it, with the other lines
// before each, while each line can be told as take_line_pairs_wide tells
// them. Leaves the file after the last ish line passed. Asks nothing.
ish_lines take_ish_lines_wide(input_file* file, std::size_t most);

}  // namespace line_pass
