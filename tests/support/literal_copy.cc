/*
 * Seeks to the fragment's start and reads with the literal reader, passing over lines of class
 * other, until the last line number or fr_end_pos is reached.
 */
#include "support/literal_copy.h"

#include <sys/types.h>

#include <cstdint>

#include "support/literal_analysis.h"

int literal_copy_fragment(std::FILE* in, const fragment* f,
                          std::string* written, std::string* marks) {
  if (fseeko(in, static_cast<off_t>(f->fr_start_pos), SEEK_SET) != 0) return 0;
  for (std::int64_t n = f->fr_first_line; n <= f->fr_last_line; ++n) {
    // Taken before any skipping, so it is the start of the copied line only when no other line
    // comes between.
    const off_t noted = ftello(in);
    if (noted < 0) return 0;
    char line[255];
    literal_class cls = literal_class::other;
    do {
      literal_read_log_line(line, 255, in);
      if (std::feof(in)) return 0;
      cls = literal_copy_class(line);
    } while (cls == literal_class::other);
    if (cls == literal_class::separator) marks->push_back('.');
    // Written as a string: a NUL ends it.
    written->append(line);
    if (noted == f->fr_end_pos) return 1;
  }
  return 1;
}
