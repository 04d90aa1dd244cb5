// The wide way of the scan's runs of data lines and of its separators
// read in place (line_runs::take_data_lines, line_runs::read_separator and
// line_runs::read_separator_after_prefix), and trimming's runs of data
// lines (skip_data_lines_wide).

#include <algorithm>
#include <cstdint>

#include "scan/ctrl_z_line_wide.h"
#include "scan/data_line_wide.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/line_rules.h"
#include "scan/look_alike.h"
#include "scan/template_shapes.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

using ctrl_z_lines::ctrl_z_data_line;
using ctrl_z_lines::k_run_line_room;
using line_rules::k_ctrl_z;
using line_rules::k_most_stored;

// Takes data lines in place from buf[*cur], at most most of them when
// limited, moving *cur past them, and those with Ctrl-Z in them that
// data_line_with_ctrl_z_wide takes. Lines go in stretches that cannot reach
// the end of what is read in place, so that one count alone ends each.
// Inline in each caller: the call and the count were most of a short run.
template <bool limited>
[[gnu::always_inline]] VELKOR_WIDE_TARGET inline std::size_t skip_lines(
    const char* buf, std::size_t len, std::size_t* cur, std::size_t most) {
  using namespace line_rules;
  if (len <= k_in_place_reach) return 0;
  const char* p = buf + *cur;
  const char* const in_place_end = buf + (len - k_in_place_reach);
  std::size_t lines = 0;
  std::size_t taken = 0;
  while (p < in_place_end && (!limited || lines < most)) {
    std::size_t stretch = lines_before(
        static_cast<std::size_t>(in_place_end - p), k_run_line_room);
    if (limited) stretch = std::min(stretch, most - lines);
    std::size_t left = stretch;
    do {
      // Most lines have the longer size: taken on a way of their own, the
      // position moved by fixed offsets. Anything else is tested whole
      // below.
      if (is_line_end(p[k_long_data]) && all_printable_wide(p, k_long_data)) {
        if (data_line_by_start(p, k_long_data, &taken) != 0) {
          p += line_rules::span_with_line_end(p, k_long_data);
          continue;
        }
      }
      if (data_line_at_wide(p, &taken) == 0) {
        // Its first byte read again, not kept from the test above: keeping
        // it costs the loop a move per line.
        const char* line = p;
        __asm__("" : "+r"(line));
        // Mostly a run ends at a separator line, which no Ctrl-Z byte
        // makes a data line: its first three bytes are kept.
        taken = may_begin_template(line) ? 0 : ctrl_z_data_line(line);
        if (taken == 0) {
          *cur = static_cast<std::size_t>(p - buf);
          return lines + (stretch - left);
        }
      }
      p += taken;
    } while (--left != 0);
    lines += stretch;
  }
  *cur = static_cast<std::size_t>(p - buf);
  return lines;
}

// The size of the line at p (more than k_in_place_reach bytes buffered from
// p on) when its first byte up to Ctrl-Z is its line end, LF or CR, and the
// reader would not cut it; else 0.
VELKOR_WIDE_TARGET inline std::size_t plain_line_size_wide(const char* p) {
  using line_rules::k_in_place_reach;
  for (std::size_t i = 0; i < k_in_place_reach; i += 64) {
    const std::uint64_t low =
        word_of(lanes_up_to(load32(p + i), k_ctrl_z),
                lanes_up_to(load32(p + i + 32), k_ctrl_z));
    if (low == 0) continue;
    const std::size_t at = i + static_cast<unsigned>(__builtin_ctzll(low));
    return line_rules::is_line_end(p[at]) && at < k_most_stored ? at : 0;
  }
  return 0;
}

// read_separator_after_wide for the line at p, read in place: the bytes it
// spans with its line end, or 0.
VELKOR_WIDE_TARGET std::size_t separator_after_at_wide(const char* p,
                                                       const char* prefix,
                                                       std::size_t prefix_size,
                                                       line_fields* fields) {
  const std::uint64_t same =
      word_of(lanes_wide::same_lanes(load32(p), load32(prefix)),
              lanes_wide::same_lanes(load32(p + 32), load32(prefix + 32)));
  const std::uint64_t wanted = (std::uint64_t{1} << prefix_size) - 1u;
  if ((same & wanted) != wanted) return 0;
  // The prefix has no byte up to 0x1A: the line end comes after it.
  const std::size_t size = plain_line_size_wide(p);
  if (size == 0) return 0;
  const auto* q = reinterpret_cast<const unsigned char*>(p + prefix_size);
  q = template_shapes::short_number(q, &fields->number);
  if (q == nullptr || *q != '/') return 0;
  if (template_shapes::short_number(q + 1, &fields->total) == nullptr) {
    return 0;
  }
  return line_rules::span_with_line_end(p, size);
}

// take_data_lines_wide, where the run can be inline.
VELKOR_WIDE_TARGET std::size_t take_lines(input_file* file, std::int64_t* end,
                                          bool* failed) {
  const std::size_t lines =
      skip_lines<false>(file->buf, file->len, &file->cur, 0);
  // Only the position after the last one is wanted.
  if (lines != 0 && !tell_input(file, end)) *failed = true;
  return lines;
}

// skip_data_lines_wide, where the run can be inline.
VELKOR_WIDE_TARGET std::size_t skip_lines_up_to(input_file* file,
                                                std::size_t most) {
  return skip_lines<true>(file->buf, file->len, &file->cur, most);
}

}  // namespace

#endif

std::size_t take_data_lines_wide(input_file* file, std::int64_t* end,
                                 bool* failed) {
#if defined(VELKOR_WIDE_PASS)
  return take_lines(file, end, failed);
#else
  (void)file;
  (void)end;
  (void)failed;
  return 0;
#endif
}

bool read_separator_after_wide(input_file* file, const char* prefix,
                               std::size_t prefix_size, line_fields* fields) {
#if defined(VELKOR_WIDE_PASS)
  using line_rules::k_in_place_reach;
  if (file->len - file->cur <= k_in_place_reach) return false;
  const std::size_t taken = separator_after_at_wide(
      file->buf + file->cur, prefix, prefix_size, fields);
  file->cur += taken;
  return taken != 0;
#else
  (void)file;
  (void)prefix;
  (void)prefix_size;
  (void)fields;
  return false;
#endif
}

bool read_separator_wide(input_file* file, line_fields* fields,
                         line_kind* kind) {
#if defined(VELKOR_WIDE_PASS)
  using line_rules::k_in_place_reach;
  if (file->len - file->cur <= k_in_place_reach) return false;
  const char* p = file->buf + file->cur;
  if (!may_begin_template(p)) return false;
  const std::size_t size = plain_line_size_wide(p);
  if (size == 0) return false;
  const auto* text = reinterpret_cast<const unsigned char*>(p);
  if (p[0] != '-' || !template_shapes::fast_separator_in_line(text, text + size,
                                                              fields, kind)) {
    // Told once, here: the reader would only tell it again.
    if (!look_alike_lines::is_look_alike<true>(text, text + size)) {
      return false;
    }
    *fields = line_fields{};
    *kind = line_kind::other;
  }
  file->cur += line_rules::span_with_line_end(p, size);
  return true;
#else
  (void)file;
  (void)fields;
  (void)kind;
  return false;
#endif
}

std::size_t skip_data_lines_wide(input_file* file, std::size_t most) {
#if defined(VELKOR_WIDE_PASS)
  return skip_lines_up_to(file, most);
#else
  (void)file;
  (void)most;
  return 0;
#endif
}

}  // namespace line_pass
