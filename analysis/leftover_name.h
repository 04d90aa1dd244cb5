#pragma once
// Which names of the leftover search are taken for leftover files.

#include <string_view>

// True when the extension of entry_name (from its last dot, as
// split_host_path cuts it) is at least ".%" and what follows reads as a
// whole number or is empty, as strtol reads it: blanks, a sign, digits, and
// nothing after them.
bool has_leftover_number(std::string_view entry_name);
