#pragma once
// The pass over other lines (lines of a log that are no ish lines) and the
// loops that take runs of ish lines in one go: what their plain and wide
// ways share, and the functions of the wide way. Used inside the scan
// layer; the phases reach the runs through scan/line_runs.h. A function
// whose name ends in _wide runs only in the wide way (scan_way::avx2): call
// it only when wide_pass_used(), or in a test where wide_pass_supported().

#include <cstddef>
#include <cstdint>

#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/look_alike.h"
#include "scan/scan_way.h"

// Which look-alikes (scan/look_alike.h) a pass over other lines takes: all
// of them, or all but those that begin with "<<<", for a caller that reads
// every such line itself.
enum class look_alikes : unsigned char { passed, headers_kept };

// Passes over the other lines from the file's position on, each as the
// reader would read it: lines that are other lines in every template set,
// lie whole in the file's buffer and are shorter than
// line_pass::k_longest_passed. It stops before a line that may be an ish
// line or that it cannot tell in place, and before a look-alike that which
// keeps. Returns how many lines the reader would have read; the file is
// left at the first line not passed over. Asks nothing and never sets the
// file's indicators.
//
// With named, for the search for a fragment's start, which needs the
// leading word of the last line it read that has one: *named is left at
// the last look-alike passed over that begins with "<<<" and has a leading
// word, in the file's buffer (look_alike_lines::leading_word_in_place reads
// it), or nullptr for none. Where the line the pass stops at is such a
// look-alike, the ones before it may be left out: the reader reads that
// one next.
std::size_t skip_other_lines(input_file* file,
                             look_alikes which = look_alikes::passed,
                             const char** named = nullptr);

namespace line_pass {

// The pass looks at 64 bytes at a time, a block. From the start of a block
// it may read k_reach bytes: the block, the byte after a CR at its end and
// the first bytes of the next line.
inline constexpr std::size_t k_block = 64;
inline constexpr std::size_t k_reach = k_block + 16;

// The pass leaves a line to the reader once it has run on this long.
inline constexpr std::size_t k_longest_passed = 4096;

// Where the pass stands: the start of the line it is in, and how many
// lines it has passed over so far.
struct pass_point {
  std::size_t start = 0;
  std::size_t count = 0;
};

// A mask of the bytes of the block at buf[block], one bit each, that lie
// at or after buf[start]: all of them when start is at or before the
// block, none when it is past the block.
inline std::uint64_t bits_from(std::size_t start, std::size_t block) {
  if (start <= block) return ~std::uint64_t{0};
  return start - block < k_block ? ~std::uint64_t{0} << (start - block) : 0;
}

// True when the line the pass stands in at the end of the block at
// buf[block] has run on for k_longest_passed bytes or more since its start
// at.start, and is left to the reader. One subtraction tells: it comes out
// negative when at.start lies late enough, as offsets in a buffer are far
// below 2^63.
inline bool too_long(const pass_point& at, std::size_t block) {
  return static_cast<std::int64_t>(block + k_block - k_longest_passed -
                                   at.start) >= 0;
}

// The look-alikes a pass takes, whether it took one that begins with
// "<<<" (a run that took none is the same for either choice), and the last
// of those with a leading word. A way that looks ahead at lines it may not
// pass after all keeps a copy to go back to.
struct look_alike_take {
  look_alikes which = look_alikes::passed;
  bool header_taken = false;
  const char* named = nullptr;
};

// Whether a pass passes over the line at p, avail bytes of the buffer from
// p on, which begins with three marks alike: every way asks this alone of
// such a line, so that all pass the same lines.
inline bool passes_look_alike(const char* p, std::size_t avail,
                              look_alike_take* take) {
  if (p[0] != '<') return look_alike_lines::reads_as_look_alike(p, avail);
  if (take->which == look_alikes::headers_kept ||
      !look_alike_lines::reads_as_look_alike(p, avail)) {
    return false;
  }
  take->header_taken = true;
  if (look_alike_lines::has_leading_word(p)) take->named = p;
  return true;
}

// How many lines the reader makes of the line p[0, size): a line longer
// than the reader stores comes out as several pieces. The line has 78 bytes
// or more, its line end after it, no Ctrl-Z in it, and does not begin like
// a template. 0 when any piece could be an ish line in some template set:
// the pass must stop at that line.
std::size_t other_pieces(const char* p, std::size_t size);

// Passes over the lines of the block at buf[block] one by one, from
// at->start on, which the pass has already taken as the start of a line;
// k_reach bytes from the block on lie in buf[0, len). False when the pass
// stops at a line; at is then left at that line. Look-alikes go as take
// says.
bool pass_block_by_lines(const char* buf, std::size_t len, std::size_t block,
                         look_alike_take* take, pass_point* at);

// The wide way of the pass over other lines: whole blocks at a time with
// 32-byte masks, and a block line by line where its masks show it needs
// more.
std::size_t pass_over_wide(const char* buf, std::size_t len,
                           look_alike_take* take, std::size_t* start_at);

// The wide way of line_runs::take_data_lines: takes the data lines read
// in place from the file's position on, each as read_ish_line would, and
// also those that are data lines once the reader drops their Ctrl-Z bytes,
// when their line end lies within 96 bytes; asks the position after the
// last into *end as tell_input does. Returns how many; sets *failed when
// the position query failed.
std::size_t take_data_lines_wide(input_file* file, std::int64_t* end,
                                 bool* failed);

// The plain way of line_runs::read_separator, in 16-byte loads where SSE2
// is built.
bool read_separator_plain(input_file* file, line_fields* fields,
                          line_kind* kind);

// The wide way of line_runs::read_separator.
bool read_separator_wide(input_file* file, line_fields* fields,
                         line_kind* kind);

// The room for the part of a separator line up to its "(", which
// read_separator_after_wide is given.
inline constexpr std::size_t k_prefix_room = 64;

// read_separator_wide for a line that begins with prefix[0, prefix_size),
// the part up to the "(" of a separator that read_separator_wide took
// before (prefix_size is below k_prefix_room; k_prefix_room bytes of prefix
// may be read): sets only the numbers, the name and label being the ones
// of that separator. False, with nothing read, for any other line.
bool read_separator_after_wide(input_file* file, const char* prefix,
                               std::size_t prefix_size, line_fields* fields);

// Takes at most most of the lines take_data_lines_wide takes, from the
// file's position on, each as read_ish_line would; asks nothing. Returns
// how many.
std::size_t skip_data_lines_wide(input_file* file, std::size_t most);

// The room copy_data_lines_wide needs at to + *written to copy one more
// line.
inline constexpr std::size_t k_copied_line_room = 96;

// Takes at most most data lines read in place (none with Ctrl-Z in it)
// that begin before file->buf + bound, each as read_ish_line would, and
// writes each to to as its text and a newline, while room - *written holds
// k_copied_line_room. Sets *written to the bytes of the lines; bytes beyond
// them may have been overwritten.
std::size_t copy_data_lines_wide(input_file* file, std::size_t most,
                                 std::size_t bound, char* to, std::size_t room,
                                 std::size_t* written);

// copy_data_lines_wide for the ish lines of a fragment, as copy_fragment
// copies them. It also takes a line that is no data line read in place,
// with the other lines before it, and writes it as read_ish_line with the
// copy set gives it, when all of them are read in place and begin before
// file->buf + bound, and none needs the reader: no Ctrl-Z outside a data
// line, the line end within reach, no NUL in a template line and no byte
// below 0x21 but the Ctrl-Z ones in a data line. Sets *separators to how
// many of the lines written are separator lines.
std::size_t copy_ish_lines_wide(input_file* file, std::size_t most,
                                std::size_t bound, char* to, std::size_t room,
                                std::size_t* written, std::size_t* separators);

// Whether the processor can run the wide ways (scan_way::avx2); false
// where they are not built. Tests skip the cases of the wide ways there.
inline bool wide_pass_supported() { return scan_way_available(scan_way::avx2); }

// Whether the wide way is taken. Inline: asked for every run.
inline bool wide_pass_used() { return chosen_scan_way() == scan_way::avx2; }

}  // namespace line_pass
