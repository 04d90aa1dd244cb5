#include "report/text_report.h"

#include <algorithm>
#include <cstdint>

#include "report/readable.h"

namespace {

inline constexpr int k_bar_cells = 40;

std::string range_text(const line_range& r) {
  std::string text = std::to_string(r.first);
  if (r.last != r.first) text += "-" + std::to_string(r.last);
  return text;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Lines of [from, to] that the merged ranges hold.
std::int64_t held_within(const std::vector<line_range>& held, std::int64_t from,
                         std::int64_t to) {
  std::int64_t n = 0;
  for (const line_range& r : held) {
    const std::int64_t a = std::max(r.first, from);
    const std::int64_t b = std::min(r.last, to);
    if (a <= b) n += b - a + 1;
  }
  return n;
}

// One cell per fortieth of the part: full, partly held, or empty.
std::string bar(const part_view& p, bar_style style) {
  const std::int64_t total = p.total_lines;
  if (style == bar_style::none || total < 1) return {};
  const char* full = style == bar_style::blocks ? "\u2588" : "#";
  const char* some = style == bar_style::blocks ? "\u2592" : "+";
  const char* none = style == bar_style::blocks ? "\u2591" : ".";
  const int cells =
      static_cast<int>(std::min<std::int64_t>(k_bar_cells, total));
  std::string text = "  [";
  for (int i = 0; i < cells; ++i) {
    const std::int64_t from = 1 + total * i / cells;
    const std::int64_t to = total * (i + 1) / cells;
    const std::int64_t held = held_within(p.held, from, to);
    text += held == to - from + 1 ? full : held > 0 ? some : none;
  }
  return text + "]\n";
}

std::string part_name(const part_view& p) {
  if (p.part == -1) return {};
  std::string text = "part ";
  text += p.part == 0 ? "?" : std::to_string(p.part);
  return text + " of " + std::to_string(p.part_count);
}

std::string lines_text(const part_view& p) {
  std::string text = "lines ";
  text += p.held.empty() ? "none" : ranges_text(p.held);
  text += " of " + std::to_string(p.total_lines);
  if (!p.missing.empty()) text += "; missing " + ranges_text(p.missing);
  return text;
}

std::string piece_text(const piece_view& piece) {
  std::string text = "lines ";
  text += range_text(line_range{piece.first_line, piece.last_line});
  text += " from " + readable_path(piece.file);
  text += piece.is_new ? " (log)" : " (leftover)";
  text += ", bytes " + std::to_string(piece.start) + "-" +
          std::to_string(piece.end);
  return text;
}

std::string next_run_text(const run_view& view, const group_view& g) {
  if (g.writes_file) {
    std::string text = "writes " + readable_path(g.writes);
    if (!g.complete) return text + " (temporary file)";
    if (g.ish_taken && g.writes.size() >= 4 &&
        g.writes.compare(g.writes.size() - 4, 4, ".ISH") != 0) {
      text += g.writes.find(".%") != std::string::npos
                  ? " (complete, but no final name is free)"
                  : " (the .ISH name is taken)";
    }
    return text;
  }
  if (view.fatal_group == g.number) {
    return "stops here: \"" + view.fatal_message + "\"";
  }
  if (!view.logs_given) return "nothing (no log given)";
  if (view.nothing_new) return "nothing (no new ish file)";
  if (!g.is_new) return "nothing (nothing new)";
  return "nothing (the run has stopped before)";
}

void group_text(const run_view& view, const group_view& g, bar_style bars,
                std::string* out) {
  *out += readable_name(g.name, true);
  *out += g.complete ? ": complete" : ": incomplete";
  const bool split = !g.parts.empty() && g.parts.front().part != -1;
  if (split) {
    *out += ", " +
            plural(static_cast<std::int64_t>(g.parts.size()), "part", "parts") +
            " of " + std::to_string(g.parts.front().part_count);
    if (!g.missing_parts.empty()) {
      *out += "; missing part";
      *out += g.missing_parts.size() > 1 || g.missing_parts.front().first !=
                                                g.missing_parts.front().last
                  ? "s "
                  : " ";
      *out += ranges_text(g.missing_parts);
    }
  }
  *out += '\n';
  const char* indent = split ? "    " : "  ";
  for (const part_view& p : g.parts) {
    if (split) *out += "  " + part_name(p) + ": " + lines_text(p) + "\n";
    if (!split) *out += "  " + lines_text(p) + "\n";
    std::string b = bar(p, bars);
    if (!b.empty()) *out += (split ? "  " : "") + b;
    for (const piece_view& piece : p.pieces) {
      *out += indent + piece_text(piece) + "\n";
    }
  }
  *out += "  next run: " + next_run_text(view, g) + "\n";
}

}  // namespace

std::string ranges_text(const std::vector<line_range>& ranges) {
  std::string text;
  for (const line_range& r : ranges) {
    if (!text.empty()) text += ", ";
    text += range_text(r);
  }
  return text;
}

std::string text_report(const run_view& view, bar_style bars) {
  std::string out;
  for (const group_view& g : view.groups) group_text(view, g, bars, &out);
  if (!view.deletes.empty()) {
    out += "The next run deletes";
    for (std::size_t i = 0; i < view.deletes.size(); ++i) {
      out += i == 0 ? " " : ", ";
      out += readable_path(view.deletes[i]);
    }
    out += ".\n";
  }
  const run_totals t = totals_of(view);
  out +=
      plural(static_cast<std::int64_t>(view.groups.size()), "file", "files") +
      ": " + std::to_string(t.complete) + " complete, " +
      std::to_string(t.incomplete) + " incomplete";
  if (t.missing_parts != 0 && t.missing_lines != 0) {
    out += "; missing " + plural(t.missing_parts, "part", "parts") + " and " +
           plural(t.missing_lines, "line", "lines");
  } else if (t.missing_parts != 0) {
    out += "; missing " + plural(t.missing_parts, "part", "parts");
  } else if (t.missing_lines != 0) {
    out += "; missing " + plural(t.missing_lines, "line", "lines");
  }
  out += "\n";
  if (view.logs_given && view.nothing_new) out += "No new ish file\n";
  return out;
}
