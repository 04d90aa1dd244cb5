// Fuzz target: every way of the scan layer that the build holds and the
// processor runs (scan/scan_way.h), on the same input, compared byte for
// byte: the lane helpers in each form, the pass over other lines from every
// line start, and the scanner over the whole file. Where the ways may take
// runs of different lengths (runs of data lines, separators read in place,
// the runs of the copy and of trimming), each way's runs are held against
// the same lines read one by one in that way.
//
// The first input byte chooses the filler put after the rest, so that the
// last lines can be read in place too, and caps the runs; the second
// chooses where the earlier file of the pairs starts.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "scan/data_line_wide.h"
#include "scan/fragment_scanner.h"
#include "scan/lanes.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/line_runs.h"
#include "scan/scan_way.h"

namespace {

// The most line starts each pass is tried from: enough for every input of
// the seed corpus, few enough to keep a run quick.
constexpr std::size_t k_most_starts = 300;

struct open_file {
  input_file file;
  ~open_file() { close_input(&file); }
};

// Forces a way for a scope.
struct forced_way {
  explicit forced_way(scan_way way) { force_scan_way(way); }
  ~forced_way() { unforce_scan_way(); }
  forced_way(const forced_way&) = delete;
  forced_way& operator=(const forced_way&) = delete;
};

const char* name_of(scan_way way) {
  switch (way) {
    case scan_way::portable:
      return "portable";
    case scan_way::sse2:
      return "sse2";
    case scan_way::avx2:
      return "avx2";
  }
  return "?";
}

std::vector<scan_way> ways_held() {
  std::vector<scan_way> ways;
  for (const scan_way way :
       {scan_way::portable, scan_way::sse2, scan_way::avx2}) {
    if (scan_way_available(way)) ways.push_back(way);
  }
  return ways;
}

std::string log_of(const std::uint8_t* data, std::size_t size) {
  std::string log(reinterpret_cast<const char*>(data), size);
  const std::uint8_t mode = size > 0 ? data[0] : 0;
  switch (mode & 3) {
    case 0:
      break;
    case 1:
      log += std::string(300, '\n');
      break;
    case 2:
      for (int i = 0; i < 4; ++i) log += "M" + std::string(78, 'x') + "\r\n";
      break;
    default:
      log += "--- A.LZH (1/2)\n" + std::string(300, 'y');
      break;
  }
  return log;
}

// ---------------------------------------------------------------------------
// The lane helpers: scalar against SSE2, and AVX2 where a helper has a
// form of its own, at every offset of the bytes.

#if defined(VELKOR_WIDE_PASS)
VELKOR_WIDE_TARGET bool all_printable_avx2(const char* p, std::size_t size) {
  return line_pass::all_printable_wide(p, size);
}
#endif

std::string compare_lanes(const std::string& log) {
  // Room for the longest look from the last offset.
  std::string bytes = log + std::string(line_rules::k_in_place_reach, '!');
  const char* b = bytes.data();
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  const bool avx2 = scan_way_available(scan_way::avx2);
  (void)avx2;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::string at = " at " + std::to_string(i);
    for (const std::size_t size :
         {line_rules::k_short_data, line_rules::k_long_data}) {
      [[maybe_unused]] const bool scalar =
          lanes::scalar::all_printable(b + i, size);
#if defined(VELKOR_SCAN_SSE2)
      if (lanes::sse2::all_printable(b + i, size) != scalar) {
        return "all_printable: sse2 against scalar" + at;
      }
#endif
#if defined(VELKOR_WIDE_PASS)
      if (avx2 && all_printable_avx2(b + i, size) != scalar) {
        return "all_printable: avx2 against scalar" + at;
      }
#endif
    }
#if defined(VELKOR_SCAN_SSE2)
    const std::size_t n = log.size() - i;
    if (lanes::sse2::find_break(b + i, n) !=
        lanes::scalar::find_break(b + i, n)) {
      return "find_break: sse2 against scalar" + at;
    }
    if (lanes::sse2::find_break_in_reach(b + i) !=
        lanes::scalar::find_break(b + i, line_rules::k_in_place_reach)) {
      return "find_break_in_reach: sse2 against scalar" + at;
    }
    if (lanes::sse2::low_mask64(b + i) != lanes::scalar::low_mask64(b + i)) {
      return "low_mask64: sse2 against scalar" + at;
    }
    if (lanes::sse2::has_stop_in_78(u + i) !=
        lanes::scalar::has_stop_in_78(u + i)) {
      return "has_stop_in_78: sse2 against scalar" + at;
    }
#else
    (void)u;
#endif
  }
  return {};
}

// ---------------------------------------------------------------------------
// What a way gives, written down as text, so that two ways compare as two
// strings and a difference shows where it lies.

void put(std::string* out, const char* what, std::int64_t value) {
  *out += what;
  *out += '=';
  *out += std::to_string(value);
  *out += ' ';
}

std::int64_t position(input_file* file) {
  std::int64_t pos = -1;
  if (!tell_input(file, &pos)) return -1;
  return pos;
}

// The line starts as the reader gives them, up to k_most_starts.
std::vector<std::int64_t> line_starts(const char* path) {
  std::vector<std::int64_t> starts;
  open_file in;
  if (!open_input(&in.file, path)) return starts;
  char line[k_line_limit];
  while (starts.size() < k_most_starts) {
    starts.push_back(position(&in.file));
    std::size_t length = 0;
    read_log_line(line, k_line_limit, &in.file, &length);
    if (in.file.eof || in.file.error) break;
  }
  return starts;
}

// skip_other_lines from each start: every way passes over the same lines.
std::string others_from_starts(const char* path,
                               const std::vector<std::int64_t>& starts) {
  std::string out;
  open_file in;
  if (!open_input(&in.file, path)) return "cannot open";
  for (const std::int64_t at : starts) {
    put(&out, "start", at);
    if (!seek_input(&in.file, at) || !buffer_input(&in.file)) {
      put(&out, "eof", in.file.eof);
      continue;
    }
    put(&out, "others", static_cast<std::int64_t>(skip_other_lines(&in.file)));
    put(&out, "to", position(&in.file));
    out += '\n';
  }
  return out;
}

// take_data_lines and read_separator from each start, which may take more
// in one way than in another, against the reader: each line taken must be
// what the reader reads there, and the file must be left where the reader
// leaves it.
std::string runs_from_starts(const char* path,
                             const std::vector<std::int64_t>& starts) {
  open_file in;
  open_file slow;
  if (!open_input(&in.file, path) || !open_input(&slow.file, path)) {
    return "cannot open";
  }
  const scan_way way = chosen_scan_way();
  char line[k_line_limit];
  for (const std::int64_t at : starts) {
    const std::string where = " from " + std::to_string(at);
    if (!seek_input(&in.file, at) || !buffer_input(&in.file) ||
        !seek_input(&slow.file, at) || !buffer_input(&slow.file)) {
      continue;
    }
    std::int64_t end = -1;
    bool failed = false;
    const std::size_t lines =
        line_runs::take_data_lines(way, &in.file, &end, &failed);
    for (std::size_t i = 0; i < lines; ++i) {
      line_view view;
      const line_kind kind = read_classified_line(
          &slow.file, template_set::continuation, line, &view, nullptr);
      if (slow.file.eof || kind != line_kind::data) {
        return "take_data_lines took a line that is no data line" + where;
      }
    }
    const std::int64_t after = position(&slow.file);
    if (failed || position(&in.file) != after || (lines != 0 && end != after) ||
        (lines == 0 && end != -1)) {
      return "take_data_lines against the reader" + where;
    }

    if (!seek_input(&in.file, at) || !buffer_input(&in.file) ||
        !seek_input(&slow.file, at) || !buffer_input(&slow.file)) {
      return "reread for read_separator" + where;
    }
    line_fields got;
    line_kind got_kind = line_kind::other;
    if (!line_runs::read_separator(way, &in.file, &got, &got_kind)) {
      if (position(&in.file) != at) {
        return "read_separator read a line it did not take" + where;
      }
      continue;
    }
    line_view view;
    line_fields want;
    const line_kind want_kind = read_classified_line(
        &slow.file, template_set::continuation, line, &view, &want);
    if (slow.file.eof || got_kind != want_kind || got.name != want.name ||
        got.label != want.label || got.number != want.number ||
        got.total != want.total || position(&in.file) != position(&slow.file)) {
      return "read_separator against the reader" + where;
    }
  }
  return {};
}

// The scanner over the whole file: every fragment, and its marks.
std::string scan_whole(const char* path) {
  std::string out;
  std::string marks;
  open_file in;
  if (!open_input(&in.file, path)) return "cannot open";
  quiet_stdout_begin();
  out_capture_begin(&marks);
  scanned_fragment s;
  for (int call = 0; call < 100000; ++call) {
    const int found = scan_fragment(&in.file, &s);
    if (found != 0) {
      put(&out, "start", s.start_pos);
      put(&out, "end", s.end_pos);
      out += s.name + ' ';
      put(&out, "first", s.first_line);
      put(&out, "last", s.last_line);
      put(&out, "total", s.total_lines);
      put(&out, "part", s.part);
      put(&out, "of", s.part_count);
    }
    put(&out, "at", position(&in.file));
    out += '\n';
    if (in.file.eof || in.file.error) break;
  }
  out_capture_end();
  quiet_stdout_end();
  put(&out, "error", in.file.error);
  return out + "marks " + marks;
}

// ---------------------------------------------------------------------------
// The runs of the copy and of trimming, where the way takes them, against
// the same lines read one by one in the same way.

bool is_separator(line_kind kind) {
  return kind == line_kind::separator || kind == line_kind::labelled_separator;
}

// The line as the reader stores it and copy_fragment writes it.
std::string written(const line_view& view) {
  if (view.has_nul) return std::string(view.text, std::strlen(view.text));
  std::string text(view.text, view.size);
  if (view.newline) text += '\n';
  return text;
}

// Reads count ish lines with the copy set: what copy_fragment writes of
// them, and their separators. Empty with *ended set when the file ends.
std::string read_ish_lines(input_file* file, std::size_t count,
                           std::size_t* separators, bool* ended) {
  std::string text;
  char line[k_line_limit];
  for (std::size_t i = 0; i < count; ++i) {
    line_view view;
    const line_kind kind =
        read_ish_line(file, template_set::copy, line, &view, nullptr);
    if (file->eof) {
      *ended = true;
      return text;
    }
    *separators += is_separator(kind);
    text += written(view);
  }
  return text;
}

std::string compare_runs(const char* path,
                         const std::vector<std::int64_t>& starts,
                         std::size_t most, std::size_t earlier_pick) {
  const scan_way way = chosen_scan_way();
  if (!line_runs::takes_runs(way)) return {};
  open_file in;
  open_file slow;
  open_file earlier;
  if (!open_input(&in.file, path) || !open_input(&slow.file, path) ||
      !open_input(&earlier.file, path)) {
    return "cannot open";
  }
  std::vector<char> room(64 * 1024);
  for (const std::int64_t at : starts) {
    const std::string where = " from " + std::to_string(at);
    // The copy's run.
    if (!seek_input(&in.file, at) || !buffer_input(&in.file) ||
        !seek_input(&slow.file, at) || !buffer_input(&slow.file)) {
      continue;
    }
    std::size_t size = 0;
    std::size_t marks = 0;
    const std::size_t lines =
        line_runs::copy_ish_lines(way, &in.file, most, in.file.len, room.data(),
                                  room.size(), &size, &marks);
    std::size_t slow_marks = 0;
    bool ended = false;
    const std::string text =
        read_ish_lines(&slow.file, lines, &slow_marks, &ended);
    if (ended || text != std::string(room.data(), size) ||
        marks != slow_marks || position(&in.file) != position(&slow.file)) {
      return "copy_ish_lines against the lines one by one" + where;
    }

    // Trimming's pass up to the overlap.
    if (!seek_input(&in.file, at) || !seek_input(&slow.file, at) ||
        !buffer_input(&in.file) || !buffer_input(&slow.file)) {
      return "reread for take_ish_lines" + where;
    }
    const line_runs::ish_lines passed =
        line_runs::take_ish_lines(way, &in.file, most);
    slow_marks = 0;
    read_ish_lines(&slow.file, passed.lines, &slow_marks, &ended);
    if (ended || passed.marks != slow_marks ||
        position(&in.file) != position(&slow.file)) {
      return "take_ish_lines against the lines one by one" + where;
    }

    // Trimming's pairs, the earlier file from another start, which may be
    // the end of the file.
    const std::int64_t other = starts[earlier_pick % starts.size()];
    if (!seek_input(&earlier.file, other) || !buffer_input(&earlier.file)) {
      continue;
    }
    if (!seek_input(&in.file, at) || !seek_input(&slow.file, at) ||
        !buffer_input(&in.file) || !buffer_input(&slow.file)) {
      return "reread for take_line_pairs" + where;
    }
    const line_runs::line_pairs pairs =
        line_runs::take_line_pairs(way, &in.file, &earlier.file, most, false);
    const std::int64_t earlier_end = position(&earlier.file);
    if (!seek_input(&earlier.file, other) || !buffer_input(&earlier.file)) {
      return "reread of the earlier file" + where;
    }
    std::size_t later_marks = 0;
    std::size_t earlier_marks = 0;
    bool differ = false;
    bool structure = false;
    char later_line[k_line_limit];
    char earlier_line[k_line_limit];
    for (std::size_t i = 0; i < pairs.pairs; ++i) {
      line_view b;
      line_view a;
      const line_kind b_kind = read_ish_line(&slow.file, template_set::copy,
                                             later_line, &b, nullptr);
      const line_kind a_kind = read_ish_line(&earlier.file, template_set::copy,
                                             earlier_line, &a, nullptr);
      if (slow.file.eof || earlier.file.eof) {
        return "take_line_pairs took pairs past the end" + where;
      }
      later_marks += is_separator(b_kind);
      earlier_marks += is_separator(a_kind);
      structure |= b_kind != line_kind::data;
      differ |= written(a) != written(b);
    }
    if (pairs.later_marks != later_marks ||
        pairs.earlier_marks != earlier_marks || pairs.differ != differ ||
        pairs.structure != structure ||
        position(&in.file) != position(&slow.file) ||
        earlier_end != position(&earlier.file)) {
      return "take_line_pairs against the pairs one by one" + where;
    }
  }
  return {};
}

}  // namespace

std::string fuzz_ways(const std::uint8_t* data, std::size_t size) {
  const std::string log = log_of(data, size);
  std::string failure = compare_lanes(log);
  if (!failure.empty()) return failure;

  const char* path = fuzz_scratch_file(
      reinterpret_cast<const std::uint8_t*>(log.data()), log.size());
  const std::vector<std::int64_t> starts = line_starts(path);
  if (starts.empty()) return "no line start";
  const std::size_t most = size > 0 ? 1 + data[0] / 4 : 1;
  const std::size_t earlier_pick = size > 1 ? data[1] : 0;

  std::string first_passes;
  std::string first_scan;
  scan_way first = scan_way::portable;
  for (const scan_way way : ways_held()) {
    const forced_way forced(way);
    const std::string passes = others_from_starts(path, starts);
    const std::string scan = scan_whole(path);
    failure = runs_from_starts(path, starts);
    if (failure.empty()) {
      failure = compare_runs(path, starts, most, earlier_pick);
    }
    if (!failure.empty()) return std::string(name_of(way)) + ": " + failure;
    if (first_passes.empty()) {
      first_passes = passes;
      first_scan = scan;
      first = way;
      continue;
    }
    if (passes != first_passes) {
      return std::string("skip_other_lines from the line starts: ") +
             name_of(way) + " against " + name_of(first);
    }
    if (scan != first_scan) {
      return std::string("scanner: ") + name_of(way) + " against " +
             name_of(first);
    }
  }
  return {};
}

VELKOR_FUZZ_ENTRY(fuzz_ways)
