#pragma once
// The report for people: a few lines per group, and a summary.

#include <string>

#include "report/model.h"

// How held lines are drawn: not at all (a pipe or a file), in ASCII, or in
// block characters (a UTF-8 terminal).
enum class bar_style { none, ascii, blocks };

// The text of view; names converted for the console.
std::string text_report(const run_view& view, bar_style bars);

// "1-40, 61-120": ranges as the report writes them.
std::string ranges_text(const std::vector<line_range>& ranges);
