#include "scan/line_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char k_ctrl_z = 0x1A;

bool is_break(char c) { return c == '\n' || c == '\r' || c == k_ctrl_z; }

// Index of the first LF, CR or Ctrl-Z in p[0, n), or n.
std::size_t find_break(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i sub = _mm_set1_epi8(k_ctrl_z);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
        _mm_cmpeq_epi8(v, sub));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    if (is_break(p[i])) return i;
  }
  return n;
}

}  // namespace

char* read_log_line(char* buffer, int limit, input_file* file,
                    std::size_t* length) {
  std::size_t room = limit > 0 ? static_cast<std::size_t>(limit - 1) : 0;
  std::size_t stored = 0;
  while (room != 0) {
    if (file->cur == file->len && !fill_input(file)) break;
    std::size_t avail = file->len - file->cur;
    if (avail > room) avail = room;
    const char* p = file->buf + file->cur;
    std::size_t plain = find_break(p, avail);
    std::memcpy(buffer + stored, p, plain);
    stored += plain;
    room -= plain;
    file->cur += plain;
    if (plain == avail) continue;

    char c = p[plain];
    ++file->cur;
    if (c == k_ctrl_z) continue;
    buffer[stored++] = '\n';
    if (c == '\n') break;
    // A CR: a following LF belongs to it; any other byte starts the next
    // line. At the end of the file the indicator stays set.
    int next = get_input(file);
    if (next >= 0 && next != '\n') --file->cur;
    break;
  }
  buffer[stored] = '\0';
  *length = stored;
  if (file->eof && stored == 0) return nullptr;
  return buffer;
}
