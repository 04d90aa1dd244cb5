#pragma once
// Runs of lines taken in one go: the entries of the phases to the fast
// ways of the scan layer. A phase asks chosen_scan_way() (scan/scan_way.h)
// once and hands what it got to each entry, which takes that way; held in
// a register, it costs the loops nothing. A way without a loop for such
// runs takes nothing, and the caller reads the lines one by one, as it
// does wherever a run stops: what the phase does comes out the same in
// every way. Callers never name a way.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/same_lines_wide.h"
#include "scan/scan_way.h"

namespace line_runs {

using line_pass::ish_lines;
using line_pass::k_copied_line_room;
using line_pass::line_pairs;

// Whether the way takes runs of lines at all: where it does not, every
// entry below takes nothing, and a phase need not get a run ready.
inline bool takes_runs(scan_way way) { return way == scan_way::avx2; }

// Before a phase reads the first line of a fragment: makes the read that
// the reader would make for that line, where the chosen way takes runs
// only from what the file's buffer holds. False when that read fails, as
// the reader would have failed on it.
inline bool buffer_for_runs(scan_way way, input_file* file) {
  return !takes_runs(way) || buffer_input(file);
}

// The scan: takes the data lines read in place from the file's position
// on, each as read_ish_line would, and asks the position after the last
// into *end as tell_input does. Returns how many; sets *failed when a
// position query failed, and then stops.
inline std::size_t take_data_lines(scan_way way, input_file* file,
                                   std::int64_t* end, bool* failed) {
  if (takes_runs(way)) {
    return line_pass::take_data_lines_wide(file, end, failed);
  }
  std::size_t lines = 0;
  std::size_t taken = 0;
  while (data_line_in_place(file, &taken) != 0) {
    file->cur += taken;
    ++lines;
    if (!tell_input(file, end)) {
      *failed = true;
      break;
    }
  }
  return lines;
}

// The scan: reads the line at the file's position as read_ish_line with
// the continuation set would when it is a separator of the common shape
// ("--- NAME (n/t" or "--- NAME label (n/t", one blank apart, numbers of at
// most nine digits) lying whole in the file's buffer: sets *fields,
// pointing into the file's buffer until its next read, and *kind. It may
// also read a look-alike (scan/look_alike.h) lying whole in the buffer,
// told there once: *kind other, *fields empty. False,
// with nothing read from the file, for any other line; *fields may then
// have been written.
inline bool read_separator(scan_way way, input_file* file, line_fields* fields,
                           line_kind* kind) {
  if (way == scan_way::avx2) {
    return line_pass::read_separator_wide(file, fields, kind);
  }
  return line_pass::read_separator_plain(file, fields, kind);
}

// The scan: the part of the last separator read in place up to its "(",
// with its class. Kept while nothing since could change what the scanner's
// rules tell of a separator with that part, so that the next one that
// begins alike is read from its numbers on. size 0: none kept.
struct separator_prefix {
  char text[line_pass::k_prefix_room] = {};
  std::size_t size = 0;
  line_kind kind = line_kind::other;
};

// Keeps the part up to the "(" of the separator just read in place, as
// read_separator gave its class and fields, where the chosen way
// reads a separator after such a part and the part fits; else keeps none.
inline void keep_separator_prefix(scan_way way, separator_prefix* prefix,
                                  line_kind kind, const line_fields& fields) {
  prefix->size = 0;
  if (!takes_runs(way)) return;
  // The name follows "--- ".
  const char* line = fields.name.data() - 4;
  const char* end = kind == line_kind::separator
                        ? fields.name.data() + fields.name.size() + 2
                        : fields.label.data() + fields.label.size() + 1;
  const auto size = static_cast<std::size_t>(end - line);
  if (size >= line_pass::k_prefix_room) return;
  std::memcpy(prefix->text, line, size);
  prefix->size = size;
  prefix->kind = kind;
}

// The scan: reads the line at the file's position when it is a separator
// that begins with the kept part, as read_ish_line with the continuation
// set would: sets only the numbers in *fields, its name and label being
// the kept line's. False, with nothing read, for any other line, and when
// no part is kept.
inline bool read_separator_after_prefix(scan_way way, input_file* file,
                                        const separator_prefix& prefix,
                                        line_fields* fields) {
  return prefix.size != 0 && takes_runs(way) &&
         line_pass::read_separator_after_wide(file, prefix.text, prefix.size,
                                              fields);
}

// The copy: copies ish lines read in place from the file's position on
// straight into to, as copy_fragment writes them one by one, at most most
// of them and none that begins, its other lines before it included, at
// file->buf + bound or after it, while room - *written holds
// k_copied_line_room; sets *written to the bytes written and
// *separators to the separator lines among them. Returns how many.
inline std::size_t copy_ish_lines(scan_way way, input_file* file,
                                  std::size_t most, std::size_t bound, char* to,
                                  std::size_t room, std::size_t* written,
                                  std::size_t* separators) {
  if (takes_runs(way)) {
    return line_pass::copy_ish_lines_wide(file, most, bound, to, room, written,
                                          separators);
  }
  *written = 0;
  *separators = 0;
  return 0;
}

// Trimming: passes at most most ish lines of the file from its position
// on, each as read_ish_line with the copy set would read it, the other
// lines before each with it; leaves the file after the last one passed.
// Asks nothing.
inline ish_lines take_ish_lines(scan_way way, input_file* file,
                                std::size_t most) {
  if (takes_runs(way)) {
    return line_pass::take_ish_lines_wide(file, most);
  }
  return {};
}

// Trimming: takes at most most pairs of ish lines, later's next one with
// earlier's, as line_pass::take_line_pairs_wide promises; differ as there.
// Asks nothing.
inline line_pairs take_line_pairs(scan_way way, input_file* later,
                                  input_file* earlier, std::size_t most,
                                  bool differ) {
  if (takes_runs(way)) {
    return line_pass::take_line_pairs_wide(later, earlier, most, differ);
  }
  line_pairs none;
  none.differ = differ;
  return none;
}

}  // namespace line_runs
