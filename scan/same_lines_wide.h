#pragma once
// Runs of lines read side by side from two files, taken in one wide loop.
// Internal to trimming; tests reach it to check it line by line.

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

// What take_line_pairs_wide found in the pairs it took.
struct line_pairs {
  std::size_t pairs = 0;
  std::size_t later_marks = 0;    // separator lines of later among them
  std::size_t earlier_marks = 0;  // and of earlier
  bool differ = false;            // some pair is not the same line
  bool structure = false;         // some line of later is not a data line
};

// Takes at most most pairs of ish lines, later's next one with earlier's,
// each as read_ish_line with the copy set would read it, the other lines
// before either passed over, while each line up to the next pair can be
// told where it lies: seen in place, shorter than the line limit, without a
// NUL or other control byte but Ctrl-Z, and with Ctrl-Z only in a data line
// or a short other line. Moves both files past the last pair taken. When
// differ is set pairs are not compared and differ comes back set. Reads
// nothing, asks nothing. Only when wide_pass_used().
line_pairs take_line_pairs_wide(input_file* later, input_file* earlier,
                                std::size_t most, bool differ);

// What take_ish_lines_wide passed.
struct ish_lines {
  std::size_t lines = 0;  // ish lines
  std::size_t marks = 0;  // separator lines among them
};

// Passes at most most ish lines of the file from its position on, each as
// read_ish_line with the copy set would read it, the other lines before
// each passed over with it, while each can be told as take_line_pairs_wide
// tells them. Leaves the file after the last ish line passed. Reads nothing,
// asks nothing. Only when wide_pass_used().
ish_lines take_ish_lines_wide(input_file* file, std::size_t most);

}  // namespace line_pass
