#pragma once
// The report for people: a few lines per group, and a summary.

#include <string>
#include <vector>

#include "report/model.h"

// How held lines are drawn: not at all (a pipe or a file), in ASCII, or in
// block characters (a UTF-8 terminal).
enum class bar_style { none, ascii, blocks };

// Appends the lines of group g; names converted for the console.
void append_group_text(const run_view& view, const group_view& g,
                       bar_style bars, std::string* out);

// Appends what follows the last group: the leftovers deleted, the counts,
// and "No new ish file" where the run says so.
void append_text_summary(const run_view& view, std::string* out);

// Appends ranges as the report writes them: "1-40, 61-120".
void append_ranges_text(const std::vector<line_range>& ranges,
                        std::string* out);
