/*
 * Turns the report's view structs into plain text, appended to a string the caller owns and may
 * already have filled. For a group, the text runs from a heading through each part's held and
 * missing lines, an optional bar and the pieces found, to one line on what the next run would do
 * with it. The summary is a separate call that reads only the run's totals, so it doesn't depend
 * on the group calls having been made.
 */
#include "report/text_report.h"

#include <algorithm>
#include <cstdint>

#include "report/readable.h"

namespace {

inline constexpr int k_bar_cells = 40;

// A range of one line is written as a single number: 7 to 7 gives "7", 7 to 9 gives "7-9".
void append_range(const line_range& r, std::string* out) {
  append_number(out, r.first);
  if (r.last == r.first) return;
  *out += '-';
  append_number(out, r.last);
}

void append_count(std::int64_t n, const char* one, const char* many,
                  std::string* out) {
  append_number(out, n);
  *out += ' ';
  *out += n == 1 ? one : many;
}

// Lines of [from, to] that the merged ranges hold.
std::int64_t held_within(const std::vector<line_range>& held, std::int64_t from,
                         std::int64_t to) {
  // Ranges are inclusive at both ends and must not overlap, or shared lines would count twice.
  // With 1-40 and 61-120 held, asking for 31 to 70 gives 10 + 10 = 20.
  std::int64_t n = 0;
  for (const line_range& r : held) {
    const std::int64_t a = std::max(r.first, from);
    const std::int64_t b = std::min(r.last, to);
    // A range wholly outside the span gives a > b and must add nothing, not a negative count.
    if (a <= b) n += b - a + 1;
  }
  return n;
}

// One cell per fortieth of the part: full, partly held, or empty.
void append_bar(const part_view& p, bar_style style, const char* indent,
                std::string* out) {
  const std::int64_t total = p.total_lines;
  if (style == bar_style::none || total < 1) return;
  const bool blocks = style == bar_style::blocks;
  const char* full = blocks ? "\u2588" : "#";
  const char* some = blocks ? "\u2592" : "+";
  const char* none = blocks ? "\u2591" : ".";
  // A part shorter than 40 lines gets one cell per line, so no cell stands for an empty span.
  const std::int64_t cells = std::min<std::int64_t>(k_bar_cells, total);
  *out += indent;
  *out += '[';
  for (std::int64_t i = 0; i < cells; ++i) {
    // Each cell starts one past the end of the cell before, and the last ends at total, so every
    // line falls in exactly one cell. With 100 lines the cells are 1-2, 3-5, 6-7 and so on; if
    // only 1-4 are held, they draw as full, partly held and empty.
    const std::int64_t from = 1 + total * i / cells;
    const std::int64_t to = total * (i + 1) / cells;
    const std::int64_t held = held_within(p.held, from, to);
    *out += held == to - from + 1 ? full : held > 0 ? some : none;
  }
  *out += "]\n";
}

void append_lines(const part_view& p, std::string* out) {
  *out += "lines ";
  if (p.held.empty()) {
    *out += "none";
  } else {
    append_ranges_text(p.held, out);
  }
  *out += " of ";
  append_number(out, p.total_lines);
  if (!p.missing.empty()) {
    *out += "; missing ";
    append_ranges_text(p.missing, out);
  }
  *out += '\n';
}

void append_piece(const piece_view& piece, const char* indent,
                  std::string* out) {
  *out += indent;
  *out += "lines ";
  append_range(line_range{piece.first_line, piece.last_line}, out);
  *out += " from ";
  *out += readable_path(piece.file);
  *out += piece.is_new ? " (log), bytes " : " (leftover), bytes ";
  append_number(out, piece.start);
  *out += '-';
  append_number(out, piece.end);
  *out += '\n';
}

void append_next_run(const run_view& view, const group_view& g,
                     std::string* out) {
  *out += "  next run: ";
  // The order of the tests matters: each reason is given only when those above it don't apply. The
  // last branch is thus left with a new group that writes nothing and isn't the one the run stops
  // at.
  if (g.writes_file) {
    *out += "writes ";
    *out += readable_path(g.writes);
    if (!g.complete) {
      *out += " (temporary file)";
    } else if (g.ish_taken) {
      *out += " (";
      *out += readable_path(g.ish_path);
      *out += g.keeps_temporary ? " and all its .Inn names are taken)"
                                : " is taken)";
    }
  } else if (view.fatal_group == g.number) {
    *out += "stops here: \"";
    *out += view.fatal_message;
    *out += '"';
  } else if (!view.logs_given) {
    *out += "nothing (no log given)";
  } else if (view.nothing_new) {
    *out += "nothing (no new ish file)";
  } else if (!g.is_new) {
    *out += "nothing (nothing new)";
  } else {
    *out += "nothing (the run has stopped before)";
  }
  *out += '\n';
}

}  // namespace

void append_ranges_text(const std::vector<line_range>& ranges,
                        std::string* out) {
  // An empty list appends nothing, so callers test for that first and choose their own wording.
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i != 0) *out += ", ";
    append_range(ranges[i], out);
  }
}

void append_group_text(const run_view& view, const group_view& g,
                       bar_style bars, std::string* out) {
  *out += readable_name(g.name, true);
  *out += g.complete ? ": complete" : ": incomplete";
  // A first part numbered -1 marks a group that isn't split; its line then carries no part label.
  const bool split = !g.parts.empty() && g.parts.front().part != -1;
  if (split) {
    *out += ", ";
    append_count(static_cast<std::int64_t>(g.parts.size()), "part", "parts",
                 out);
    *out += " of ";
    append_number(out, g.parts.front().part_count);
    if (!g.missing_parts.empty()) {
      // One range can still cover several parts, such as 3-5, so its ends are compared as well as
      // the count.
      const bool one =
          g.missing_parts.size() == 1 &&
          g.missing_parts.front().first == g.missing_parts.front().last;
      *out += one ? "; missing part " : "; missing parts ";
      append_ranges_text(g.missing_parts, out);
    }
  }
  *out += '\n';
  const char* indent = split ? "    " : "  ";
  for (const part_view& p : g.parts) {
    *out += "  ";
    if (split) {
      *out += "part ";
      // Part number 0 is shown as "?" in place of a number.
      if (p.part == 0) {
        *out += '?';
      } else {
        append_number(out, p.part);
      }
      *out += " of ";
      append_number(out, p.part_count);
      *out += ": ";
    }
    append_lines(p, out);
    append_bar(p, bars, indent, out);
    for (const piece_view& piece : p.pieces) append_piece(piece, indent, out);
  }
  append_next_run(view, g, out);
}

void append_text_summary(const run_view& view, std::string* out) {
  if (!view.deletes.empty()) {
    *out += "The next run deletes";
    for (std::size_t i = 0; i < view.deletes.size(); ++i) {
      *out += i == 0 ? " " : ", ";
      *out += readable_path(view.deletes[i]);
    }
    *out += ".\n";
  }
  append_count(view.groups, "file", "files", out);
  *out += ": ";
  append_number(out, view.complete);
  *out += " complete, ";
  append_number(out, view.incomplete);
  *out += " incomplete";
  if (view.missing_parts != 0 || view.missing_lines != 0) {
    *out += "; missing ";
    if (view.missing_parts != 0) {
      append_count(view.missing_parts, "part", "parts", out);
    }
    // The joining word is needed only when both counts are written, as in "missing 1 part and 20
    // lines".
    if (view.missing_parts != 0 && view.missing_lines != 0) *out += " and ";
    if (view.missing_lines != 0) {
      append_count(view.missing_lines, "line", "lines", out);
    }
  }
  *out += '\n';
  if (view.logs_given && view.nothing_new) *out += "No new ish file\n";
}
