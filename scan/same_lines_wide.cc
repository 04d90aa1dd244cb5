#include "scan/same_lines_wide.h"

#include "scan/data_line_wide.h"

namespace line_pass {

#if defined(VELKOR_WIDE_PASS)

namespace {

// Whether p[0, size) and q[0, size) hold the same bytes, for size 64 to 96.
VELKOR_WIDE_TARGET inline bool same_bytes_wide(const char* p, const char* q,
                                               std::size_t size) {
  const __m256i head = _mm256_xor_si256(load32(p), load32(q));
  const __m256i middle = _mm256_xor_si256(load32(p + 32), load32(q + 32));
  const __m256i tail =
      _mm256_xor_si256(load32(p + size - 32), load32(q + size - 32));
  const __m256i any = _mm256_or_si256(_mm256_or_si256(head, middle), tail);
  return _mm256_testz_si256(any, any) != 0;
}

// The loop, with both positions kept in registers.
VELKOR_WIDE_TARGET std::size_t take_pairs(input_file* later,
                                          input_file* earlier,
                                          std::size_t most, bool* differ) {
  using line_reader_inline::crlf_at;
  using line_reader_inline::is_line_end;
  const char* b_buf = later->buf;
  const std::size_t b_len = later->len;
  std::size_t b_at = later->cur;
  const char* a_buf = earlier->buf;
  const std::size_t a_len = earlier->len;
  std::size_t a_at = earlier->cur;
  std::size_t lines = 0;
  std::size_t taken = 0;
  bool any_differ = false;
  while (lines < most) {
    const std::size_t size = data_line_wide(b_buf + b_at, b_len - b_at, &taken);
    if (size == 0) break;
    const char* a = a_buf + a_at;
    // The same line needs its line end and the byte after a CR buffered
    // too. A data line in place of the same size and bytes passes this, so
    // one that does not is another line.
    if (a_len - a_at > size + 1 && is_line_end(a[size]) &&
        same_bytes_wide(b_buf + b_at, a, size)) {
      a_at += size + 1 + crlf_at(a + size);
    } else {
      std::size_t a_taken = 0;
      if (data_line_wide(a, a_len - a_at, &a_taken) == 0) break;
      a_at += a_taken;
      any_differ = true;
    }
    b_at += taken;
    ++lines;
  }
  later->cur = b_at;
  earlier->cur = a_at;
  if (any_differ) *differ = true;
  return lines;
}

}  // namespace

#endif

std::size_t take_data_line_pairs_wide(input_file* later, input_file* earlier,
                                      std::size_t most, bool* differ) {
#if defined(VELKOR_WIDE_PASS)
  return take_pairs(later, earlier, most, differ);
#else
  (void)later;
  (void)earlier;
  (void)most;
  (void)differ;
  return 0;
#endif
}

}  // namespace line_pass
