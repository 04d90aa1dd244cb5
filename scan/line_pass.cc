// The plain pass over other lines: line by line from each 64-byte block's
// low bytes, and the runs of other lines it remembers. The wide pass
// (line_pass_wide.cc) takes the blocks it cannot take whole from here.

#include "scan/line_pass.h"

#include <cstdint>
#include <cstring>

#include "scan/lanes.h"
#include "scan/line_class.h"
#include "scan/line_rules.h"

namespace {

using byte = unsigned char;

using lanes::lowest_bit;
using line_rules::is_line_end;
using line_rules::k_ctrl_z;
using line_rules::k_line_end_bits;
using line_rules::k_long_data;
using line_rules::k_most_stored;
using line_rules::k_short_data;
using line_rules::may_begin_template;
#if defined(VELKOR_SCAN_SSE2)
using lanes::sse2::load16;
#endif

}  // namespace

// A line longer than the limit comes in pieces, each classified alone.
std::size_t line_pass::other_pieces(const char* p, std::size_t size) {
  std::size_t pieces = 0;
  for (std::size_t off = 0;; off += k_most_stored) {
    const std::size_t piece =
        size - off < k_most_stored ? size - off : k_most_stored;
    const char* q = p + off;
    // q[1] and q[2] are the line end where the piece is that short.
    if (may_begin_template(q)) return 0;
    // Past 79 bytes only a NUL at 78 or 79 can end a data line.
    const bool may_be_data =
        piece >= k_short_data &&
        (piece <= k_long_data || q[k_short_data] == 0 || q[k_long_data] == 0);
    if (may_be_data && is_data_span(q, piece)) return 0;
    ++pieces;
    // A piece of the full limit leaves the line end to a piece of its own.
    if (off + piece == size && piece < k_most_stored) return pieces;
  }
}

namespace {

// For a line at p with Ctrl-Z in it whose line end is p[end]: false when
// the bytes the reader keeps begin like a template, else sets *taken to
// the bytes the line spans with its line end.
inline bool kept_other_line_end(const char* p, std::size_t end,
                                std::size_t* taken) {
  if (line_rules::kept_bytes_begin_template(p, end)) return false;
  *taken = end + 1 + ((p[end] == '\r') & (p[end + 1] == '\n'));
  return true;
}

// For a line with Ctrl-Z in it, which the reader drops: true when the
// bytes it keeps make one other line, shorter than 78 bytes (longer ones are
// left to the reader). Sets *taken to the bytes the line spans with its line
// end. False too when it does not end within avail bytes.
bool short_other_line_with_ctrl_z(const char* p, std::size_t avail,
                                  std::size_t* taken) {
  std::size_t end = 0;
  std::size_t dropped = 0;
  bool found = false;
#if defined(VELKOR_SCAN_SSE2)
  for (; end + 16 <= avail && !found; end += 16) {
    const __m128i v = load16(p + end);
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
    unsigned drops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(k_ctrl_z))));
    if (ends != 0) {
      const std::size_t at = lowest_bit(ends);
      drops &= (1u << at) - 1u;
      end += at;
      found = true;
    }
    for (; drops != 0; drops &= drops - 1) ++dropped;
    if (found) break;
    if (end + 16 - dropped >= k_short_data) return false;
  }
#endif
  for (; !found && end + 1 < avail; ++end) {
    if (is_line_end(p[end])) {
      found = true;
      break;
    }
    if (p[end] == k_ctrl_z) ++dropped;
    if (end + 1 - dropped >= k_short_data) return false;
  }
  if (!found || end - dropped >= k_short_data || end + 1 >= avail) return false;
  return kept_other_line_end(p, end, taken);
}

// Runs of other lines passed over lately. The scanner goes back when a
// fragment ends or is given up and passes over the same run again, often
// many times; a run remembered is crossed at once.
struct skipped_run {
  std::uint64_t serial = 0;  // of the file; 0 for none
  std::int64_t from = 0;     // position of its first line
  std::int64_t to = 0;       // position just after its last line
  std::size_t count = 0;     // its lines
};

// Direct-mapped by where a run begins; a gap between postings can hold
// dozens of runs, cut by lines that are read one by one.
constexpr std::size_t k_remembered_runs = 1024;
// Shorter runs are as quick to pass over again as to look up.
constexpr std::size_t k_run_worth_remembering = 4;

// Each thread that scans keeps its own, for the files it opened.
thread_local skipped_run remembered_runs[k_remembered_runs];

// The number given to the last opening of a file passed over.
thread_local std::uint64_t last_opening = 0;

skipped_run* run_slot(std::int64_t from) {
  const auto key = static_cast<std::uint64_t>(from);
  return &remembered_runs[(key ^ (key >> 10)) % k_remembered_runs];
}

// What short_other_line_with_ctrl_z(buf + start, len - start - 16, taken)
// tells, for a line whose first low byte from start on is a Ctrl-Z in the
// block at buf[block], found from the low bits of the block after it: 1 or 0,
// or -1 when its line end lies beyond the block. The line may have begun
// in a block before.
inline int short_other_line_in_block(const char* buf, std::size_t len,
                                     std::size_t start, std::size_t block,
                                     std::uint64_t low, std::size_t* taken) {
  std::size_t dropped = 1;
  for (; low != 0; low &= low - 1) {
    const std::size_t at = block + lowest_bit(low);
    const auto c = static_cast<byte>(buf[at]);
    if (((k_line_end_bits >> c) & 1) == 0) {
      dropped += c == k_ctrl_z;
      continue;
    }
    // The look at the next line must stay inside the buffer.
    if (at - start - dropped >= k_short_data || at + 17 >= len) return 0;
    return kept_other_line_end(buf + start, at - start, taken) ? 1 : 0;
  }
  return -1;
}

// pass_block_by_lines itself, kept inline for the loop below.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
pass_lines_of_block(const char* buf, std::size_t len, std::size_t block,
                    line_pass::pass_point* point) {
  using line_pass::bits_from;
  std::size_t start = point->start;
  // Every byte up to 0x1A marks a place where a line may end; a line ends
  // at each LF, CR or CR LF, and a Ctrl-Z stops the pass. Bytes before
  // start were passed already: the LF of a CR LF that ended the last block,
  // or the bytes of a line that held a Ctrl-Z.
  std::uint64_t low = lanes::low_mask64(buf + block) & bits_from(start, block);
  bool go_on = true;
  while (low != 0) {
    const std::size_t at = block + lowest_bit(low);
    low &= low - 1;
    const auto c = static_cast<byte>(buf[at]);
    std::size_t pieces = 1;
    if (((k_line_end_bits >> c) & 1) != 0) {
      if (at - start >= k_short_data) {
        pieces = line_pass::other_pieces(buf + start, at - start);
        if (pieces == 0) {
          go_on = false;
          break;
        }
      }
      start = at + 1;
      if (c == '\r' && buf[start] == '\n') {
        ++start;
        // The LF's bit is the lowest one left, unless it lies in the next
        // block.
        low &= low - 1;
      }
    } else if (c == k_ctrl_z) {
      std::size_t taken = 0;
      int told = short_other_line_in_block(buf, len, start, block, low, &taken);
      // The margin keeps the look at the next line inside the buffer.
      if (told < 0) {
        told =
            short_other_line_with_ctrl_z(buf + start, len - start - 16, &taken)
                ? 1
                : 0;
      }
      if (told == 0) {
        go_on = false;
        break;
      }
      start += taken;
      low &= bits_from(start, block);
    } else {
      continue;  // a tab, a NUL: text of the line
    }
    point->count += pieces;
    if (may_begin_template(buf + start)) {
      go_on = false;
      break;
    }
  }
  point->start = start;
  return go_on;
}

// Passes over other lines from buf[start] within the buffer, as
// skip_other_lines promises; *start is left at the first line not passed.
std::size_t pass_over(const char* buf, std::size_t len, std::size_t* start_at) {
  using line_pass::k_block;
  using line_pass::k_reach;
  if (len - *start_at < k_reach || may_begin_template(buf + *start_at)) {
    return 0;
  }
  if (line_pass::wide_pass_used()) {
    return line_pass::pass_over_wide(buf, len, start_at);
  }
  line_pass::pass_point point{*start_at, 0};
  for (std::size_t block = point.start; len - block >= k_reach;
       block += k_block) {
    if (!pass_lines_of_block(buf, len, block, &point)) break;
    if (line_pass::too_long(point, block)) break;
  }
  *start_at = point.start;
  return point.count;
}

}  // namespace

bool line_pass::pass_block_by_lines(const char* buf, std::size_t len,
                                    std::size_t block, pass_point* at) {
  // A line start that a wide pass leaves to the block it lies in.
  if (may_begin_template(buf + at->start)) return false;
  return pass_lines_of_block(buf, len, block, at);
}

std::size_t skip_other_lines(input_file* file) {
  // Openings are numbered on first use, so that nothing remembered of one
  // file is taken for another opened in its place.
  if (file->serial == 0) file->serial = ++last_opening;
  const std::int64_t from =
      file->buf_pos + static_cast<std::int64_t>(file->cur);
  std::size_t count = 0;
  skipped_run* slot = run_slot(from);
  const bool known =
      slot->from == from && slot->serial == file->serial &&
      slot->to - file->buf_pos <= static_cast<std::int64_t>(file->len);
  if (known) {
    file->cur = static_cast<std::size_t>(slot->to - file->buf_pos);
    count = slot->count;
  }
  // Even a remembered run may go on now that more of the file is buffered.
  std::size_t start = file->cur;
  const char* p = file->buf + start;
  // Most calls come right before a data line: leave lines that end at 78
  // or 79 bytes to the reader.
  if (file->len - start >= line_pass::k_reach &&
      !is_line_end(p[k_short_data]) && !is_line_end(p[k_long_data])) {
    count += pass_over(file->buf, file->len, &start);
  }
  file->cur = start;
  if (known || count >= k_run_worth_remembering) {
    const std::int64_t to = file->buf_pos + static_cast<std::int64_t>(start);
    *slot = skipped_run{file->serial, from, to, count};
  }
  return count;
}
