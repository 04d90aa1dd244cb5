#pragma once
// The report for scripts: one JSON object.

#include <string>

#include "report/model.h"

// Appends the JSON of group g to *out.
void append_group_json(const group_view& g, std::string* out);

// Writes the JSON of view to standard output, a group at a time.
void write_json_report(const run_view& view);
