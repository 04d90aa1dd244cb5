#include <algorithm>

#include "scan/data_line_wide.h"
#include "scan/line_pass.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

// The most bytes a data line spans with its line end.
constexpr std::size_t k_longest_taken = line_reader_inline::k_long_data + 2;

// Takes up to most data lines in place from buf[*cur], moving *cur past
// them. Lines go in stretches that cannot reach the end of what is seen in
// place, so that one count alone ends each.
VELKOR_WIDE_TARGET inline std::size_t skip_lines(const char* buf,
                                                 std::size_t len,
                                                 std::size_t* cur,
                                                 std::size_t most) {
  using line_reader_inline::k_in_place_reach;
  if (len <= k_in_place_reach) return 0;
  const char* p = buf + *cur;
  const char* const in_place_end = buf + (len - k_in_place_reach);
  std::size_t lines = 0;
  std::size_t taken = 0;
  bool stopped = false;
  while (!stopped && p < in_place_end && lines < most) {
    const std::size_t stretch =
        std::min(most - lines,
                 lines_before(static_cast<std::size_t>(in_place_end - p),
                              k_longest_taken));
    std::size_t left = stretch;
    do {
      if (data_line_at_wide(p, &taken) == 0) {
        stopped = true;
        break;
      }
      p += taken;
    } while (--left != 0);
    lines += stretch - left;
  }
  *cur = static_cast<std::size_t>(p - buf);
  return lines;
}

// copy_data_lines_wide itself: each line's text goes in three 32-byte
// pieces, the newline over what the third brought beyond it. Lines go in
// stretches that cannot pass the bound, what is seen in place or the room.
VELKOR_WIDE_TARGET std::size_t copy_lines(input_file* file, std::size_t most,
                                          std::size_t bound, char* to,
                                          std::size_t room,
                                          std::size_t* written) {
  using namespace line_reader_inline;
  // A line is seen in place only with more than k_in_place_reach bytes
  // buffered from its start on.
  if (file->len <= k_in_place_reach || room < k_copied_line_room) {
    *written = 0;
    return 0;
  }
  const char* const buf = file->buf;
  const std::size_t in_place_end = file->len - k_in_place_reach;
  const char* const p_end =
      buf + (bound < in_place_end ? bound : in_place_end);
  const char* p = buf + file->cur;
  char* q = to;
  char* const q_last = to + (room - k_copied_line_room);
  std::size_t lines = 0;
  std::size_t taken = 0;
  bool stopped = false;
  while (!stopped && p < p_end && q <= q_last && lines < most) {
    const std::size_t stretch = std::min(
        std::min(most - lines,
                 lines_before(static_cast<std::size_t>(p_end - p),
                              k_longest_taken)),
        static_cast<std::size_t>(q_last - q) / (k_long_data + 1) + 1);
    std::size_t left = stretch;
    do {
      const std::size_t size = data_line_at_wide(p, &taken);
      if (size == 0) {
        stopped = true;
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
      p += taken;
    } while (--left != 0);
    lines += stretch - left;
  }
  file->cur = static_cast<std::size_t>(p - buf);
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
