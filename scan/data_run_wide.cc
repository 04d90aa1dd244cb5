#include "scan/data_line_wide.h"
#include "scan/line_pass.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

// Takes up to most data lines in place from buf[*cur], moving *cur past
// them; the loop keeps the position in a register.
VELKOR_WIDE_TARGET inline std::size_t skip_lines(const char* buf,
                                                 std::size_t len,
                                                 std::size_t* cur,
                                                 std::size_t most) {
  std::size_t at = *cur;
  std::size_t lines = 0;
  std::size_t taken = 0;
  while (lines < most && data_line_wide(buf + at, len - at, &taken) != 0) {
    at += taken;
    ++lines;
  }
  *cur = at;
  return lines;
}

// copy_data_lines_wide itself: each line's text goes in three 32-byte
// pieces, the newline over what the third brought beyond it.
VELKOR_WIDE_TARGET std::size_t copy_lines(input_file* file, std::size_t most,
                                          std::size_t bound, char* to,
                                          std::size_t room,
                                          std::size_t* written) {
  using namespace line_reader_inline;
  const char* buf = file->buf;
  std::size_t at = file->cur;
  // A line is seen in place only with more than k_in_place_reach bytes
  // buffered from its start on.
  if (file->len <= k_in_place_reach || room < k_copied_line_room) {
    *written = 0;
    return 0;
  }
  const std::size_t in_place_end = file->len - k_in_place_reach;
  const std::size_t at_end = bound < in_place_end ? bound : in_place_end;
  char* q = to;
  char* const q_last = to + (room - k_copied_line_room);
  std::size_t lines = 0;
  std::size_t taken = 0;
  while (at < at_end && q <= q_last && lines < most) {
    const char* p = buf + at;
    // data_line_wide without its check of what is buffered, done above: a
    // line end at 78 rules out 79 bytes.
    const std::size_t size =
        is_line_end(p[k_short_data]) ? k_short_data : k_long_data;
    if (!is_line_end(p[size]) || !all_printable_wide(p, size) ||
        data_line_by_start(p, size, &taken) == 0) {
      break;
    }
    const __m256i a = load32(p);
    const __m256i b = load32(p + 32);
    const __m256i c = load32(p + 64);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64), c);
    q[size] = '\n';
    q += size + 1;
    at += taken;
    ++lines;
  }
  file->cur = at;
  *written = static_cast<std::size_t>(q - to);
  return lines;
}

}  // namespace

#endif

std::size_t take_data_lines_wide(input_file* file, std::int64_t* end,
                                 bool* failed) {
#if defined(VELKOR_WIDE_PASS)
  const std::size_t lines =
      skip_lines(file->buf, file->len, &file->cur, ~std::size_t{0});
  // Only the position after the last one is wanted.
  if (lines != 0 && !tell_input(file, end)) *failed = true;
  return lines;
#else
  (void)file;
  (void)end;
  (void)failed;
  return 0;
#endif
}

std::size_t skip_data_lines_wide(input_file* file, std::size_t most) {
#if defined(VELKOR_WIDE_PASS)
  return skip_lines(file->buf, file->len, &file->cur, most);
#else
  (void)file;
  (void)most;
  return 0;
#endif
}

std::size_t copy_data_lines_wide(input_file* file, std::size_t most,
                                 std::size_t bound, char* to, std::size_t room,
                                 std::size_t* written) {
#if defined(VELKOR_WIDE_PASS)
  return copy_lines(file, most, bound, to, room, written);
#else
  (void)file;
  (void)most;
  (void)bound;
  (void)to;
  (void)room;
  *written = 0;
  return 0;
#endif
}

}  // namespace line_pass
