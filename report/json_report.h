#pragma once
// The report for scripts: one JSON object, written a group at a time.

#include <string>

#include "report/model.h"

// Appends what comes before the first group.
void append_json_head(const run_view& view, std::string* out);

// Appends the JSON of group g; first tells whether it is the first.
void append_group_json(const group_view& g, bool first, std::string* out);

// Appends what follows the last group, ending the object.
void append_json_tail(const run_view& view, std::string* out);
