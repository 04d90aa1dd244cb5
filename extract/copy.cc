#include "extract/copy.h"

#include <cstring>

#include "platform/console.h"
#include "scan/line_class.h"
#include "scan/line_reader.h"

int copy_fragment(output_file* out, input_file* in, const fragment* f) {
  if (!seek_input(in, f->fr_start_pos)) return 0;
  char line[k_line_limit];
  std::size_t length = 0;
  // 64-bit so that a last line of INT32_MAX still ends the loop.
  for (std::int64_t n = f->fr_first_line; n <= f->fr_last_line; ++n) {
    std::int64_t noted = 0;
    if (!tell_input(in, &noted)) return 0;
    line_kind kind = line_kind::other;
    while (kind == line_kind::other) {
      read_log_line(line, k_line_limit, in, &length);
      if (in->eof) return 0;
      kind = classify_line(line, length, template_set::copy, nullptr);
    }
    if (kind == line_kind::separator || kind == line_kind::labelled_separator) {
      out_char('.');
    }
    // The line is written as a string: a NUL ends it, as it ended its class.
    if (!write_output(out, line, std::strlen(line))) return 0;
    if (noted == f->fr_end_pos) return 1;
  }
  return 1;
}
