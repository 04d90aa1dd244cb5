#include "extract/copy.h"

#include <cstring>

#include "platform/console.h"
#include "scan/line_class.h"
#include "scan/line_reader.h"

namespace {

// Writes the line as read_log_line stores it, up to a NUL if one stands in
// it.
bool write_line(output_file* out, const line_view& line) {
  if (line.has_nul) {
    return write_output(out, line.text, std::strlen(line.text));
  }
  if (!line.newline) return write_output(out, line.text, line.size);
  // Text seen in place or in a line buffer may be read a line's room on.
  static_assert(k_padded_line <= k_line_limit);
  return write_output_line_padded(out, line.text, line.size);
}

}  // namespace

int copy_fragment(output_file* out, input_file* in, const fragment* f) {
  if (!seek_input(in, f->fr_start_pos)) return 0;
  // The fragment's bytes and a line's worth beyond its end, which the reader
  // looks at before it takes the last line.
  if (f->fr_end_pos > f->fr_start_pos) {
    expect_input(in, static_cast<std::size_t>(f->fr_end_pos - f->fr_start_pos) +
                         k_line_limit + 1);
  }
  char line[k_line_limit];
  line_view view;
  // 64-bit so that a last line of INT32_MAX still ends the loop.
  for (std::int64_t n = f->fr_first_line; n <= f->fr_last_line; ++n) {
    std::int64_t noted = 0;
    if (!tell_input(in, &noted)) return 0;
    // Most lines are data lines seen in place: written as they lie.
    std::size_t taken = 0;
    if (const std::size_t size = data_line_in_place(in, &taken); size != 0) {
      const char* text = in->buf + in->cur;
      in->cur += taken;
      if (in->eof) return 0;
      if (!write_output_line_padded(out, text, size)) return 0;
      if (noted == f->fr_end_pos) return 1;
      continue;
    }
    const line_kind kind = read_ish_line_out_of_line(in, template_set::copy,
                                                     line, &view, nullptr);
    if (in->eof) return 0;
    if (kind == line_kind::separator || kind == line_kind::labelled_separator) {
      out_char('.');
    }
    // The line is written as a string: a NUL ends it, as it ended its class.
    if (!write_line(out, view)) return 0;
    if (noted == f->fr_end_pos) return 1;
  }
  return 1;
}
