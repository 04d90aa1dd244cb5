/*
 * Builds one JSON document as text, in pieces appended to a string the caller owns. The caller
 * appends the head once, then each group in turn, then the tail: the head leaves the root object
 * and its "groups" array open, and the tail closes both. Nothing here keeps state between calls,
 * so that order is the caller's to hold, and the text parses only once the tail is in.
 */
#include "report/json_report.h"

#include "report/readable.h"

namespace {

void append_bool(bool b, std::string* out) { *out += b ? "true" : "false"; }

// Inclusive pairs, kept as ranges: 1-3 and 7-7 give [[1, 3], [7, 7]], and no ranges give [].
void append_ranges(const std::vector<line_range>& ranges, std::string* out) {
  *out += '[';
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    *out += i == 0 ? "[" : ", [";
    append_number(out, ranges[i].first);
    *out += ", ";
    append_number(out, ranges[i].last);
    *out += ']';
  }
  *out += ']';
}

// The key goes out unescaped, so it must be finished JSON with its quotes, colon and any comma or
// brace before it.
void append_key_number(const char* key, std::int64_t n, std::string* out) {
  *out += key;
  append_number(out, n);
}

void append_piece(const piece_view& p, std::string* out) {
  *out += "{\"file\": ";
  append_json_path(out, p.file);
  *out += ", \"new\": ";
  append_bool(p.is_new, out);
  append_key_number(", \"first_line\": ", p.first_line, out);
  append_key_number(", \"last_line\": ", p.last_line, out);
  append_key_number(", \"start\": ", p.start, out);
  append_key_number(", \"end\": ", p.end, out);
  *out += '}';
}

void append_part(const part_view& p, std::string* out) {
  append_key_number("{\"part\": ", p.part, out);
  append_key_number(", \"part_count\": ", p.part_count, out);
  append_key_number(", \"total_lines\": ", p.total_lines, out);
  *out += ", \"held\": ";
  append_ranges(p.held, out);
  *out += ", \"missing\": ";
  append_ranges(p.missing, out);
  *out += ",\n      \"fragments\": [";
  for (std::size_t i = 0; i < p.pieces.size(); ++i) {
    *out += i == 0 ? "\n       " : ",\n       ";
    append_piece(p.pieces[i], out);
  }
  *out += "]}";
}

// Missing part numbers one by one, as scripts want them.
void append_numbers(const std::vector<line_range>& ranges, std::string* out) {
  *out += '[';
  // One flag spans both loops, so the comma is right across ranges too: 1-3 and 7-7 give [1, 2, 3,
  // 7].
  bool first = true;
  for (const line_range& r : ranges) {
    for (std::int64_t n = r.first; n <= r.last; ++n) {
      if (!first) *out += ", ";
      first = false;
      append_number(out, n);
    }
  }
  *out += ']';
}

}  // namespace

void append_json_head(const run_view& view, std::string* out) {
  *out += "{\"version\": 1,\n \"nothing_new\": ";
  append_bool(view.nothing_new, out);
  *out += ",\n \"groups\": [";
}

// Pass first as true for the opening group alone; it decides whether a comma separates this object
// from the one before.
void append_group_json(const group_view& g, bool first, std::string* out) {
  *out += first ? "\n   " : ",\n   ";
  append_key_number("{\"group\": ", g.number, out);
  *out += ", \"name\": ";
  append_json_text(out, readable_name(g.name, false));
  *out += ", \"name_hex\": \"";
  *out += hex_bytes(g.name);
  *out += "\",\n    \"complete\": ";
  append_bool(g.complete, out);
  *out += ", \"new\": ";
  append_bool(g.is_new, out);
  *out += ", \"writes\": ";
  // The flag decides, not an empty path: null means the group writes no file.
  if (g.writes_file) {
    append_json_path(out, g.writes);
  } else {
    *out += "null";
  }
  *out += ", \"ish_taken\": ";
  append_bool(g.ish_taken, out);
  *out += ",\n    \"result_lines\": [";
  for (std::size_t i = 0; i < g.result_lines.size(); ++i) {
    if (i != 0) *out += ", ";
    append_json_path(out, g.result_lines[i]);
  }
  *out += "],\n    \"parts\": [";
  for (std::size_t i = 0; i < g.parts.size(); ++i) {
    *out += i == 0 ? "\n     " : ",\n     ";
    append_part(g.parts[i], out);
  }
  *out += "],\n    \"missing_parts\": ";
  append_numbers(g.missing_parts, out);
  *out += '}';
}

void append_json_tail(const run_view& view, std::string* out) {
  *out += "],\n \"deletes\": [";
  for (std::size_t i = 0; i < view.deletes.size(); ++i) {
    if (i != 0) *out += ", ";
    append_json_path(out, view.deletes[i]);
  }
  *out += "],\n \"fatal\": ";
  // An empty message stands for no fatal error, and fatal_group is then left out as well.
  if (view.fatal_message.empty()) {
    *out += "null";
  } else {
    *out += "{\"message\": ";
    append_json_path(out, view.fatal_message);
    append_key_number(", \"group\": ", view.fatal_group, out);
    *out += '}';
  }
  append_key_number(",\n \"summary\": {\"groups\": ", view.groups, out);
  append_key_number(", \"complete\": ", view.complete, out);
  append_key_number(", \"incomplete\": ", view.incomplete, out);
  // A count here, while the key of the same name in a group holds a list.
  append_key_number(", \"missing_parts\": ", view.missing_parts, out);
  append_key_number(", \"missing_lines\": ", view.missing_lines, out);
  *out += "}}\n";
}
