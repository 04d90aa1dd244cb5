#pragma once
// The pass over other lines and the runs of data lines: what their plain
// and wide ways share. Internal to the reader and the scanner; tests reach
// the switch below.

#include <cstddef>
#include <cstdint>

#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/scan_way.h"

// Passes over the other lines from the file's position on, each as the
// reader would read it: lines that are other lines in every template set,
// lie whole in the file's buffer and are shorter than
// line_pass::k_longest_passed. It stops before a line that may be an ish
// line or that it cannot tell in place. Returns how many lines the reader
// would have read; the file is left at the first line not passed over.
// Asks nothing and never sets the file's indicators.
std::size_t skip_other_lines(input_file* file);

namespace line_pass {

// What the pass needs beyond the start of a block: the block, the byte
// after a CR at its end and the first bytes of the next line.
inline constexpr std::size_t k_block = 64;
inline constexpr std::size_t k_reach = k_block + 16;

// Lines longer than this are left to the reader.
inline constexpr std::size_t k_longest_passed = 4096;

// Where the pass stands: the start of the line it is in, and the lines
// passed so far.
struct pass_point {
  std::size_t start = 0;
  std::size_t count = 0;
};

// The bits of a block at buf[block] from buf[start] on.
inline std::uint64_t bits_from(std::size_t start, std::size_t block) {
  if (start <= block) return ~std::uint64_t{0};
  return start - block < k_block ? ~std::uint64_t{0} << (start - block) : 0;
}

// True when a pass that has gone as far as at, in the block at buf[block],
// has come to a line too long to pass. One test: the difference is negative
// where at.start lies beyond the block, offsets in a buffer being far below
// 2^63.
inline bool too_long(const pass_point& at, std::size_t block) {
  return static_cast<std::int64_t>(block + k_block - k_longest_passed -
                                   at.start) >= 0;
}

// How many lines the reader makes of the line p[0, size), 78 bytes or more
// (its line end after it, no Ctrl-Z in it, not beginning like a template),
// when each is an other line in every set, else 0.
std::size_t other_pieces(const char* p, std::size_t size);

// Passes over the lines of the block at buf[block] (k_reach bytes of which
// lie in buf[0, len)) one by one from at->start, which has been passed as a
// line start. False when the pass stops; at is then where it stopped.
bool pass_block_by_lines(const char* buf, std::size_t len, std::size_t block,
                         pass_point* at);

// The pass over whole blocks with 32-byte masks, taking a block line by
// line where a mask shows it needs more; only when wide_pass_used().
std::size_t pass_over_wide(const char* buf, std::size_t len,
                           std::size_t* start_at);

// Takes the data lines seen in place from the file's position on, each as
// read_ish_line would, and those that would be once their Ctrl-Z bytes are
// dropped, their line end within 96 bytes; asks the position after the
// last into *end as tell_input does. Returns how many; sets *failed when
// the query failed. Only when wide_pass_used().
std::size_t take_data_lines_wide(input_file* file, std::int64_t* end,
                                 bool* failed);

// line_runs::read_separator line by line, in 16-byte loads where SSE2 is
// built.
bool read_separator_plain(input_file* file, line_fields* fields,
                          line_kind* kind);

// line_runs::read_separator with wide loads; only when wide_pass_used().
// Fields may be written when it gives up.
bool read_separator_wide(input_file* file, line_fields* fields,
                         line_kind* kind);

// The room of a separator's prefix for read_separator_after_wide.
inline constexpr std::size_t k_prefix_room = 64;

// read_separator_wide for a line that begins with prefix[0, prefix_size)
// (prefix_size below k_prefix_room, k_prefix_room bytes readable), the part
// up to the "(" of a separator that read_separator_wide took: sets only the
// numbers, name and label being the ones that line had. False, with
// nothing read, for any other line. Only when wide_pass_used().
bool read_separator_after_wide(input_file* file, const char* prefix,
                               std::size_t prefix_size, line_fields* fields);

// Takes at most most of the lines take_data_lines_wide takes, from the
// file's position on, each as read_ish_line would; asks nothing. Returns
// how many. Only when wide_pass_used().
std::size_t skip_data_lines_wide(input_file* file, std::size_t most);

// The room copy_data_lines_wide needs at to + *written for one more line.
inline constexpr std::size_t k_copied_line_room = 96;

// Takes at most most data lines seen in place (none with Ctrl-Z in it) that
// begin before file->buf + bound, each as read_ish_line would, writing
// each to to as its text and a newline, while
// room - *written holds k_copied_line_room; sets *written to the bytes that
// make the lines (bytes beyond them may be overwritten). Only when
// wide_pass_used().
std::size_t copy_data_lines_wide(input_file* file, std::size_t most,
                                 std::size_t bound, char* to, std::size_t room,
                                 std::size_t* written);

// copy_data_lines_wide for the ish lines of a fragment, as copy_fragment
// copies them: a line it meets that is no data line seen in place is taken
// too, with the other lines before it (no Ctrl-Z outside a data line, a
// line end in reach, no NUL in a template line, no low byte in a data
// line), written as read_ish_line with the copy set gives it; it begins, the
// other lines before it included, before file->buf + bound, and each of its
// lines is seen in place. Sets *separators to how many of the lines
// written are separators. Only when wide_pass_used().
std::size_t copy_ish_lines_wide(input_file* file, std::size_t most,
                                std::size_t bound, char* to, std::size_t room,
                                std::size_t* written, std::size_t* separators);

// Whether the processor can run the wide ways (scan_way::avx2); false
// where they are not built. Tests skip the cases of the wide ways there.
inline bool wide_pass_supported() { return scan_way_available(scan_way::avx2); }

// Whether the wide ways are taken: pass_over_wide and the runs of lines.
// Inline: asked for every run.
inline bool wide_pass_used() { return chosen_scan_way() == scan_way::avx2; }

}  // namespace line_pass
