#include "report/json_report.h"

#include "platform/console.h"
#include "report/readable.h"

namespace {

void append_bool(bool b, std::string* out) { *out += b ? "true" : "false"; }

void append_ranges(const std::vector<line_range>& ranges, std::string* out) {
  *out += '[';
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i != 0) *out += ", ";
    *out += '[' + std::to_string(ranges[i].first) + ", " +
            std::to_string(ranges[i].last) + ']';
  }
  *out += ']';
}

void append_piece(const piece_view& p, std::string* out) {
  *out += "{\"file\": ";
  append_json_path(out, p.file);
  *out += ", \"new\": ";
  append_bool(p.is_new, out);
  *out += ", \"first_line\": " + std::to_string(p.first_line) +
          ", \"last_line\": " + std::to_string(p.last_line) +
          ", \"start\": " + std::to_string(p.start) +
          ", \"end\": " + std::to_string(p.end) + "}";
}

void append_part(const part_view& p, std::string* out) {
  *out += "{\"part\": " + std::to_string(p.part) +
          ", \"part_count\": " + std::to_string(p.part_count) +
          ", \"total_lines\": " + std::to_string(p.total_lines) +
          ", \"held\": ";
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
  bool first = true;
  for (const line_range& r : ranges) {
    for (std::int64_t n = r.first; n <= r.last; ++n) {
      if (!first) *out += ", ";
      first = false;
      *out += std::to_string(n);
    }
  }
  *out += ']';
}

}  // namespace

void append_group_json(const group_view& g, std::string* out) {
  *out += "{\"group\": " + std::to_string(g.number) + ", \"name\": ";
  append_json_text(out, readable_name(g.name, false));
  *out += ", \"name_hex\": \"" + hex_bytes(g.name) + "\",\n    \"complete\": ";
  append_bool(g.complete, out);
  *out += ", \"new\": ";
  append_bool(g.is_new, out);
  *out += ", \"writes\": ";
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

void write_json_report(const run_view& view) {
  std::string out = "{\"version\": 1,\n \"nothing_new\": ";
  append_bool(view.nothing_new, &out);
  out += ",\n \"groups\": [";
  for (std::size_t i = 0; i < view.groups.size(); ++i) {
    out += i == 0 ? "\n   " : ",\n   ";
    append_group_json(view.groups[i], &out);
    // Written as it grows: a report of many groups need not be held whole.
    if (out.size() >= 64 * 1024) {
      out_text(out);
      out.clear();
    }
  }
  out += "],\n \"deletes\": [";
  for (std::size_t i = 0; i < view.deletes.size(); ++i) {
    if (i != 0) out += ", ";
    append_json_path(&out, view.deletes[i]);
  }
  out += "],\n \"fatal\": ";
  if (view.fatal_message.empty()) {
    out += "null";
  } else {
    out += "{\"message\": ";
    append_json_path(&out, view.fatal_message);
    out += ", \"group\": " + std::to_string(view.fatal_group) + "}";
  }
  const run_totals t = totals_of(view);
  out += ",\n \"summary\": {\"groups\": " + std::to_string(view.groups.size()) +
         ", \"complete\": " + std::to_string(t.complete) +
         ", \"incomplete\": " + std::to_string(t.incomplete) +
         ", \"missing_parts\": " + std::to_string(t.missing_parts) +
         ", \"missing_lines\": " + std::to_string(t.missing_lines) + "}}\n";
  out_text(out);
}
