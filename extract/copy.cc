#include "extract/copy.h"

#include <cstring>
#include <limits>

#include "platform/console.h"
#include "scan/line_class.h"
#include "scan/line_reader.h"
#include "scan/line_runs.h"

namespace {

// Writes the line as read_log_line stores it, up to a NUL if one stands in
// it.
bool write_line(output_file* out, const line_view& line) {
  if (line.has_nul) {
    return write_output(out, line.text, std::strlen(line.text));
  }
  if (!line.newline) return write_output(out, line.text, line.size);
  // A line in place or in a line buffer has a line's room of bytes after
  // its start that may be read.
  static_assert(k_padded_line <= k_line_limit);
  return write_output_line_padded(out, line.text, line.size);
}

// Copies ish lines in place from the input's position straight into the
// output's buffer, each with its mark as the line-by-line copy would write
// it: at most `most` lines, and none whose start (counting the other lines
// before it) is at end_pos or later. Returns how many.
std::int64_t copy_run(scan_way way, output_file* out, input_file* in,
                      std::int64_t end_pos, std::int64_t most,
                      std::int64_t* dots) {
  char* to = nullptr;
  const std::size_t room = output_room(out, &to);
  // Each line taken leaves room to spare, so nothing is written to the file
  // here: the buffer is written out just where the line-by-line copy would.
  if (room < line_runs::k_copied_line_room) return 0;
  // The line that begins at end_pos is left to the caller, which stops
  // after it; an end_pos behind the input's position is never reached.
  std::size_t bound = in->len;
  const std::int64_t here = in->buf_pos + static_cast<std::int64_t>(in->cur);
  if (end_pos >= here &&
      end_pos - in->buf_pos < static_cast<std::int64_t>(in->len)) {
    bound = static_cast<std::size_t>(end_pos - in->buf_pos);
  }
  constexpr std::size_t k_any = std::numeric_limits<std::size_t>::max();
  const std::size_t lines_left = static_cast<std::uint64_t>(most) < k_any
                                     ? static_cast<std::size_t>(most)
                                     : k_any;
  std::size_t written = 0;
  std::size_t separators = 0;
  const std::size_t lines = line_runs::copy_ish_lines(
      way, in, lines_left, bound, to, room, &written, &separators);
  output_added(out, written);
  // Nothing but the dots goes to standard output while a fragment is
  // copied, so they may follow the lines they stand for.
  if (dots != nullptr) {
    *dots += static_cast<std::int64_t>(separators);
  } else {
    for (; separators != 0; --separators) out_char('.');
  }
  return static_cast<std::int64_t>(lines);
}

}  // namespace

int copy_fragment(output_file* out, input_file* in, const fragment* f) {
  return copy_fragment(out, in, f, nullptr);
}

int copy_fragment(output_file* out, input_file* in, const fragment* f,
                  std::int64_t* dots) {
  if (!seek_input(in, f->fr_start_pos)) return 0;
  // The fragment's bytes and a line's worth beyond its end, which the reader
  // looks at before it takes the last line.
  if (f->fr_end_pos > f->fr_start_pos) {
    expect_input(in, static_cast<std::size_t>(f->fr_end_pos - f->fr_start_pos) +
                         k_line_limit + 1);
  }
  // The read that the first line would make, made first, so that the line
  // can be read in place; at the end of the file or on an error the reader
  // would have stopped the copy there too.
  const scan_way way = chosen_scan_way();
  if (!line_runs::buffer_for_runs(way, in)) return 0;
  char line[k_line_limit];
  line_view view;
  // 64-bit so that a last line of INT32_MAX still ends the loop.
  for (std::int64_t n = f->fr_first_line; n <= f->fr_last_line; ++n) {
    std::int64_t noted = 0;
    if (!tell_input(in, &noted)) return 0;
    // Most lines are data lines read in place and written from there.
    std::size_t taken = 0;
    if (const std::size_t size = data_line_in_place(in, &taken); size != 0) {
      const char* text = in->buf + in->cur;
      in->cur += taken;
      if (in->eof) return 0;
      if (!write_output_line_padded(out, text, size)) return 0;
    } else {
      const line_kind kind = read_ish_line_out_of_line(in, template_set::copy,
                                                       line, &view, nullptr);
      if (in->eof) return 0;
      if (kind == line_kind::separator ||
          kind == line_kind::labelled_separator) {
        if (dots != nullptr) {
          ++*dots;
        } else {
          out_char('.');
        }
      }
      // The line is written as a string: a NUL ends it, as it ended the
      // text that was classified.
      if (!write_line(out, view)) return 0;
    }
    if (noted == f->fr_end_pos) return 1;
    // The lines after it in one go, each one line number. copy_run reads
    // nothing, so the file's indicators stay as tested above.
    if (line_runs::takes_runs(way) && n < f->fr_last_line) {
      n += copy_run(way, out, in, f->fr_end_pos, f->fr_last_line - n, dots);
    }
  }
  return 1;
}
