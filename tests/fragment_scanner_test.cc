// The fragment scanner: what each call of scan_fragment finds in small
// logs, where it leaves the file, and the progress marks it writes.

#include "scan/fragment_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/line_reader.h"
#include "support/temp_dir.h"
#include "support/wide_ways.h"

namespace {

using fragment_scanner_test = temp_dir_test;

// Lines of a fixture, without their line ends.
using lines = std::vector<std::string>;

std::string header(const std::string& name) {
  return "<<< " + name + " ( test file ) [ 1234 bytes ]";
}

// The label, such as \"part 1/2\", stands between the name and the bracketed description.
std::string labelled_header(const std::string& name, const std::string& label) {
  return "<<< " + name + " " + label + " ( test file ) [ 1234 bytes ]";
}

// n is the separator's own line number in the file and t the total it claims. The scanner works
// out from n where a fragment begins, so fixtures choose n to agree or disagree with the lines
// before it.
std::string separator(const std::string& name, int n, int t) {
  return "--- " + name + " (" + std::to_string(n) + "/" + std::to_string(t) +
         ") ---";
}

// As separator, with a label after the name that may tell the part, for example \"part 2/3\".
std::string labelled_separator(const std::string& name,
                               const std::string& label, int n, int t) {
  return "--- " + name + " " + label + " (" + std::to_string(n) + "/" +
         std::to_string(t) + ") ---";
}

// Whether the label contains \"part\" decides if the banner tells a part: \"part 2/3\" does,
// \"file 1/2\" does not.
std::string banner(const std::string& label) {
  return "=== <" + label + "> [ 3000 lines] ===";
}

// A data line of 79 bytes, different for every k.
std::string data(int k) {
  static const char k_alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // The line depends on k alone, so a fixture can be built again byte for byte. The arithmetic is
  // unsigned because it is meant to wrap.
  auto state = static_cast<unsigned>(k) * 2654435761u + 17u;
  for (int i = 0; i < 79; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes the character from bit 16 upwards, as the low bits of such a generator repeat after a
    // few steps. The remainder of 64 matches the 64 characters of the alphabet.
    text += k_alphabet[(state >> 16) % 64];
  }
  return text;
}

// The ish lines from..to of name's numbering: separator lines (with total t)
// at the numbers in seps, data lines elsewhere.
lines numbered(const std::string& name, int from, int to,
               const std::set<int>& seps, int t) {
  lines out;
  // Both ends are included: 501 to 503 without separators gives three data lines.
  for (int n = from; n <= to; ++n) {
    out.push_back(seps.count(n) != 0 ? separator(name, n, t) : data(n));
  }
  return out;
}

// Puts the lists one after another, so line indices in the expected calls run on through all
// parts.
lines join(std::initializer_list<lines> parts) {
  lines out;
  for (const lines& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

lines repeat(int count, const std::string& text) {
  return lines(static_cast<std::size_t>(count), text);
}

// The bytes of a fixture and the position before and after each line.
struct log_file {
  std::string bytes;
  std::vector<std::int64_t> before;
  std::vector<std::int64_t> after;
};

// Joins the lines and notes their byte offsets. after includes the line end, so it equals before
// of the next line: \"ab\" and \"c\" with CR LF between and LF at the end give before 0, 4 and
// after 4, 6. last_eol may be empty, which leaves the last line unended.
log_file build(const lines& text, const std::string& eol,
               const std::string& last_eol) {
  log_file log;
  for (std::size_t i = 0; i < text.size(); ++i) {
    log.before.push_back(static_cast<std::int64_t>(log.bytes.size()));
    log.bytes += text[i];
    log.bytes += i + 1 == text.size() ? last_eol : eol;
    log.after.push_back(static_cast<std::int64_t>(log.bytes.size()));
  }
  return log;
}

// One call of scan_fragment: its result, and where it left the file.
struct call {
  int result = 0;
  scanned_fragment found;  // only when result is 1
  std::string marks;
  std::int64_t pos = 0;
  bool eof = false;
};

// When both calls returned 0 the found fragment is not compared, so the scanner may leave anything
// in it. Marks, position and end-of-file state count in either case.
bool operator==(const call& a, const call& b) {
  if (a.result != b.result || a.marks != b.marks || a.pos != b.pos ||
      a.eof != b.eof) {
    return false;
  }
  if (a.result == 0) return true;
  const scanned_fragment& f = a.found;
  const scanned_fragment& g = b.found;
  return f.start_pos == g.start_pos && f.end_pos == g.end_pos &&
         f.name == g.name && f.first_line == g.first_line &&
         f.last_line == g.last_line && f.total_lines == g.total_lines &&
         f.part == g.part && f.part_count == g.part_count;
}

// Lets a failed comparison print calls in readable form; the fragment is shown only for result 1.
std::ostream& operator<<(std::ostream& out, const call& c) {
  out << "{" << c.result;
  if (c.result == 1) {
    const scanned_fragment& f = c.found;
    out << " [" << f.start_pos << "," << f.end_pos << ") \"" << f.name
        << "\" lines " << f.first_line << ".." << f.last_line << " of "
        << f.total_lines << " part " << f.part << "/" << f.part_count;
  }
  return out << " marks \"" << c.marks << "\" at " << c.pos
             << (c.eof ? " eof" : "") << "}";
}

// What the test expects of a call, in line indices of the fixture.
struct expected_call {
  // given_up and at_end both stand for result 0. They differ in where the file is left and in the
  // end-of-file state.
  enum kind_t { found, given_up, at_end } kind;
  int start = 0;  // found: index of the start line
  int last = 0;   // found: index of the last line; given_up: of the start
  std::string name;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  std::int32_t total_lines = 0;
  std::int16_t part = 0;
  std::int16_t part_count = 0;
  std::string marks;
};

// The values are given in the order of the struct's members, so a member added or moved there must
// be matched here.
expected_call found(int start, int last, const std::string& name,
                    std::int32_t first_line, std::int32_t last_line,
                    std::int32_t total_lines, std::int16_t part,
                    std::int16_t part_count, const std::string& marks) {
  return {expected_call::found, start, last,       name, first_line, last_line,
          total_lines,          part,  part_count, marks};
}

// Returned 0; the next search begins after the given-up start line.
expected_call given_up(int start, const std::string& marks) {
  // The empty braces set kind to found, the first enumerator, so the kind has to be set
  // explicitly.
  expected_call e{};
  e.kind = expected_call::given_up;
  e.last = start;
  e.marks = marks;
  return e;
}

// Returned 0 at the end of the file.
expected_call at_end(const std::string& marks = "") {
  expected_call e{};
  e.kind = expected_call::at_end;
  e.marks = marks;
  return e;
}

// Turns line indices into byte offsets, so that one table of cases serves for every kind of line
// end. at() makes a wrong index in a case throw instead of reading past the vector.
call resolve(const expected_call& e, const log_file& log) {
  call c;
  auto line_after = [&log](int i) {
    return log.after.at(static_cast<std::size_t>(i));
  };
  c.marks = e.marks;
  switch (e.kind) {
    case expected_call::found:
      c.result = 1;
      c.found.start_pos = log.before.at(static_cast<std::size_t>(e.start));
      c.found.end_pos = line_after(e.last);
      c.found.name = e.name;
      c.found.first_line = e.first_line;
      c.found.last_line = e.last_line;
      c.found.total_lines = e.total_lines;
      c.found.part = e.part;
      c.found.part_count = e.part_count;
      // The next search must begin right where the fragment ended, so the position after the call
      // and end_pos are the same.
      c.pos = c.found.end_pos;
      break;
    case expected_call::given_up:
      c.pos = line_after(e.last);
      break;
    case expected_call::at_end:
      // The whole size, including a last line without a line end that no fragment covers.
      c.pos = static_cast<std::int64_t>(log.bytes.size());
      c.eof = true;
      break;
  }
  return c;
}

// Calls scan_fragment until a call leaves the file at its end.
std::vector<call> scan_all(const std::string& path, std::size_t max_calls) {
  // A file that does not open is reported as a failure and gives an empty list, since ASSERT
  // cannot be used in a function that returns a value.
  std::vector<call> calls;
  input_file file;
  if (!open_input(&file, path.c_str())) {
    ADD_FAILURE() << "cannot open " << path;
    return calls;
  }
  // The bound ends the test even if the scanner makes no progress and returns the same thing again
  // and again.
  while (calls.size() < max_calls) {
    call c;
    ::testing::internal::CaptureStdout();
    c.result = scan_fragment(&file, &c.found);
    // Must come before the captured text is taken: marks still buffered would be missing here and
    // turn up in a later call.
    flush_console();
    c.marks = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(file.error);
    EXPECT_TRUE(tell_input(&file, &c.pos));
    c.eof = file.eof;
    calls.push_back(c);
    // Result 0 alone does not mean the end. A given-up start line also returns 0, and the search
    // goes on behind it.
    if (c.result == 0 && c.eof) break;
  }
  close_input(&file);
  return calls;
}

// A fixture and the calls it must give, in order and up to the one that reaches the end of the
// file.
struct scanner_case {
  const char* what;
  lines text;
  std::vector<expected_call> calls;
  std::string last_eol = "\n";  // the line end of the fixture's last line
};

void run_case(const scanner_case& c, const std::string& eol = "\n") {
  SCOPED_TRACE(c.what);
  log_file log = build(c.text, eol, c.last_eol);
  write_file("case.log", log.bytes);
  std::vector<call> expected;
  for (const expected_call& e : c.calls) expected.push_back(resolve(e, log));
  // Three calls more than expected are allowed, so a scanner that finds too much gives a longer
  // list and fails, instead of being cut off at the right length.
  EXPECT_EQ(scan_all("case.log", expected.size() + 3), expected);
}

const std::string k_a = "A.LZH";
const std::string k_b = "B.LZH";
const std::string k_more = "-- More --";

// A whole file not split into parts, between menu lines.
const lines k_whole_file = {"Command? D", header(k_a),          data(2),
                            data(3),      separator(k_a, 4, 7), data(5),
                            data(6),      separator(k_a, 7, 7), "NO CARRIER"};

TEST_F(fragment_scanner_test, fragments_and_where_the_next_search_begins) {
  const scanner_case cases[] = {
      {"one whole file not split into parts",
       k_whole_file,
       {found(1, 7, k_a, 1, 7, 7, -1, -1, ".."), at_end()}},
      {"cut off after data lines that follow a separator",
       {header(k_a), data(2), data(3), separator(k_a, 4, 100), data(5), data(6),
        data(7), "NO CARRIER"},
       {found(0, 6, k_a, 1, 7, 100, -1, -1, "."), at_end()}},
      // The data lines after A's last separator each start a fragment that
      // takes B's name and is given up at B's first separator.
      {"another file's header after data lines",
       {header(k_a), data(2), data(3), separator(k_a, 4, 10), data(5), data(6),
        header(k_b), data(2), separator(k_b, 3, 3)},
       {found(0, 3, k_a, 1, 4, 10, -1, -1, "."), given_up(4, "."),
        given_up(5, "."), found(6, 8, k_b, 1, 3, 3, -1, -1, "."), at_end()}},
      // The separator (510/600) is the 10th ish line; other lines do not
      // count and the end does not move past them.
      {"log beginning in the middle of a part",
       join({numbered(k_a, 501, 503, {}, 600),
             {k_more, ""},
             numbered(k_a, 504, 513, {510, 512}, 600),
             {k_more, ""}}),
       {found(0, 14, k_a, 501, 513, 600, -1, -1, ".."), at_end()}},
      {"separator name differing in letter case",
       {header(k_a), data(2), separator(k_a, 3, 10), data(4),
        separator("a.lzh", 5, 10), data(6), separator(k_a, 7, 10)},
       {found(0, 2, k_a, 1, 3, 10, -1, -1, ".."),
        found(3, 4, "a.lzh", 4, 5, 10, -1, -1, ".."),
        found(5, 6, k_a, 6, 7, 10, -1, -1, "."), at_end()}},
      {"lines 106 to 110 lost between separators 100 and 120",
       join({numbered(k_a, 95, 105, {100}, 200),
             numbered(k_a, 111, 125, {120}, 200)}),
       {found(0, 5, k_a, 95, 100, 200, -1, -1, ".."),
        found(6, 25, k_a, 106, 125, 200, -1, -1, "."), at_end()}},
      {"lines 101 to 110 lost between separators 100 and 120",
       join({numbered(k_a, 95, 100, {100}, 200),
             numbered(k_a, 111, 125, {120}, 200)}),
       {found(0, 5, k_a, 95, 100, 200, -1, -1, ".."),
        found(6, 20, k_a, 111, 125, 200, -1, -1, "."), at_end()}},
      {"first separator giving a first line below 1",
       {header(k_a), data(2), data(3), separator(k_a, 2, 10)},
       {given_up(0, "."), given_up(1, "."),
        found(2, 3, k_a, 1, 2, 10, -1, -1, "."), at_end()}},
      {"data lines and no separator to the end",
       {data(1), data(2), data(3)},
       {at_end()}},
      {"a separator line never starts a fragment",
       {separator(k_a, 1, 3), data(2), separator(k_a, 3, 3)},
       {found(1, 2, k_a, 2, 3, 3, -1, -1, "."), at_end()}},
      {"part banner 2/3 while part 1/3 is followed",
       {banner("part 1/3"), data(2), labelled_separator(k_a, "part 1/3", 3, 4),
        k_more, banner("part 2/3"), data(2),
        labelled_separator(k_a, "part 2/3", 3, 3)},
       {found(0, 2, k_a, 1, 3, 4, 1, 3, "."),
        found(4, 6, k_a, 1, 3, 3, 2, 3, "."), at_end()}},
      {"plain header, then a part banner with \"part\"",
       {header(k_a), data(2), banner("part 2/3"), data(4),
        labelled_separator(k_a, "part 2/3", 5, 10)},
       {found(0, 4, k_a, 1, 5, 10, 2, 3, "."), at_end()}},
      {"plain header, then a labelled separator with a designation",
       {header(k_a), data(2), separator(k_a, 3, 10), data(4),
        labelled_separator(k_a, "part 1/2", 5, 10)},
       {found(0, 2, k_a, 1, 3, 10, -1, -1, ".."),
        found(3, 4, k_a, 4, 5, 10, 1, 2, "."), at_end()}},
      {"plain header, then a designation before any separator",
       {header(k_a), data(2), labelled_separator(k_a, "part 1/2", 3, 10)},
       {given_up(0, "."), found(1, 2, k_a, 2, 3, 10, 1, 2, "."), at_end()}},
      {"plain separator in a fragment of part 2",
       {banner("part 2/3"), data(2), labelled_separator(k_a, "part 2/3", 3, 10),
        data(4), separator(k_a, 5, 10)},
       {found(0, 2, k_a, 1, 3, 10, 2, 3, ".."),
        found(3, 4, k_a, 4, 5, 10, -1, -1, "."), at_end()}},
      {"banner without \"part\" starts part -1",
       {banner("file 1/2"), data(2), banner("file 1/2"), separator(k_a, 4, 4)},
       {found(0, 3, k_a, 1, 4, 4, -1, -1, "."), at_end()}},
      {"banner without \"part\" changes nothing in part 2",
       {banner("part 2/3"), data(2), banner("file 1/2"),
        labelled_separator(k_a, "part 2/3", 4, 9)},
       {found(0, 3, k_a, 1, 4, 9, 2, 3, "."), at_end()}},
      // A start line in the search, an other line in the follow phase.
      {"banner <file0 part 1/2>",
       {"=== <file0 part 1/2> [ 5 x] ===", data(2),
        "=== <file0 part 1/2> [ 5 x] ===", data(3),
        labelled_separator(k_a, "part 1/2", 4, 5),
        "=== <file0 part 1/2> [ 5 x] ==="},
       {found(0, 4, k_a, 1, 4, 5, 1, 2, "."), at_end()}},
      // Passed over in the search, counted in the follow phase.
      {"banner <part 0/3>",
       {"=== <part 0/3> [ 5 x] ===", data(1), "=== <part 0/3> [ 5 x] ===",
        data(3), labelled_separator(k_a, "x", 4, 9)},
       {found(1, 4, k_a, 1, 4, 9, 0, 3, "."), at_end()}},
      {"labelled header with a designation",
       {labelled_header(k_a, "part 1/2"), data(2),
        labelled_separator(k_a, "part 1/2", 3, 9)},
       {found(0, 2, k_a, 1, 3, 9, 1, 2, "."), at_end()}},
      {"labelled header whose designation does not read",
       {labelled_header(k_a, "part x"), data(2),
        labelled_separator(k_a, "part 2/3", 3, 9)},
       {found(0, 2, k_a, 1, 3, 9, 2, 3, "."), at_end()}},
      {"labelled header without \"part\"",
       {labelled_header(k_a, "vol 1"), data(2),
        labelled_separator(k_a, "part 2/3", 3, 9)},
       {given_up(0, "."), found(1, 2, k_a, 2, 3, 9, 2, 3, "."), at_end()}},
      {"labelled header of the next part ends the fragment",
       {labelled_header(k_a, "part 1/2"), data(2),
        labelled_separator(k_a, "part 1/2", 3, 3),
        labelled_header(k_a, "part 2/2"), data(2),
        labelled_separator(k_a, "part 2/2", 3, 3)},
       {found(0, 2, k_a, 1, 3, 3, 1, 2, "."),
        found(3, 5, k_a, 1, 3, 3, 2, 2, "."), at_end()}},
      // The pending name "see" meets A.LZH with nothing accepted; the first
      // data line is lost.
      {"<<< see below before the data lines",
       {"<<< see below", data(17), data(18), data(19), separator(k_a, 20, 30)},
       {given_up(1, "."), found(2, 4, k_a, 18, 20, 30, -1, -1, "."), at_end()}},
      {"header with the fragment's own name in the follow phase",
       {header(k_a), data(2), header(k_a), separator(k_a, 4, 6), data(5),
        header(k_a)},
       {found(0, 5, k_a, 1, 6, 6, -1, -1, "."), at_end()}},
      {"total lines grow to the greatest n",
       numbered(k_a, 1, 600, {10, 600}, 500),
       {found(0, 599, k_a, 1, 600, 600, -1, -1, ".."), at_end()}},
      // The 333-byte line gives a piece of 254 bytes (an other line) and
      // one of 79, a data line.
      {"last piece of a long line is a data line",
       {header(k_a), data(2), std::string(254, 'Q') + data(3),
        separator(k_a, 4, 4)},
       {found(0, 3, k_a, 1, 4, 4, -1, -1, "."), at_end()}},
      {"last line without line end is never seen",
       {header(k_a), data(2), separator(k_a, 3, 4), data(4)},
       {found(0, 2, k_a, 1, 3, 4, -1, -1, "."), at_end()},
       ""},
      {"last line ended by a bare CR is never seen",
       {header(k_a), data(2), separator(k_a, 3, 4), data(4)},
       {found(0, 2, k_a, 1, 3, 4, -1, -1, "."), at_end()},
       "\r"},
      {"last separator without line end leaves nothing accepted",
       {header(k_a), data(2), data(3), separator(k_a, 4, 4)},
       {at_end()},
       ""},
  };
  // SCOPED_TRACE in run_case names the case, and a failed one does not keep the rest from running.
  for (const scanner_case& c : cases) run_case(c);
}

TEST_F(fragment_scanner_test, every_line_end_gives_the_same_fragment) {
  const scanner_case whole{"whole file",
                           k_whole_file,
                           {found(1, 7, k_a, 1, 7, 7, -1, -1, ".."), at_end()}};
  // The chosen line end follows every line but the last, which keeps the LF of last_eol. The
  // expected calls are the same for all four, as resolve works out the offsets anew.
  for (const char* eol : {"\n", "\r\n", "\r", "\x1A\r\n"}) {
    // Prints control characters as escapes, so the trace shows which line end failed.
    SCOPED_TRACE(::testing::PrintToString(std::string(eol)));
    run_case(whole, eol);
  }
}

TEST_F(fragment_scanner_test, stars_while_searching) {
  // Three lines whose separator is number 3 and third in line, so the first line comes out as 3 -
  // 3 + 1 = 1.
  const lines tail = {data(1), data(2), separator(k_a, 3, 3)};
  const lines after_header = {data(2), data(3), separator(k_a, 4, 4)};
  const scanner_case cases[] = {
      {"the 50th line is the start line",
       join({repeat(49, k_more), tail}),
       {found(49, 51, k_a, 1, 3, 3, -1, -1, "."), at_end()}},
      {"the 51st line is the start line",
       join({repeat(50, k_more), tail}),
       {found(50, 52, k_a, 1, 3, 3, -1, -1, "*."), at_end()}},
      {"the 102nd line is the start line",
       join({repeat(101, k_more), tail}),
       {found(101, 103, k_a, 1, 3, 3, -1, -1, "**."), at_end()}},
      {"header lines do not count",
       join({repeat(50, k_more), {header(k_a)}, after_header}),
       {found(50, 53, k_a, 1, 4, 4, -1, -1, "."), at_end()}},
      {"separator lines passed over count",
       join({repeat(51, separator(k_b, 1, 1)), {header(k_a)}, after_header}),
       {found(51, 54, k_a, 1, 4, 4, -1, -1, "*."), at_end()}},
      {"a search that finds nothing", repeat(120, k_more), {at_end("**")}},
      // 30 lines before each of two fragments: the count starts afresh.
      {"the count starts at 0 in every call",
       join({repeat(30, k_more),
             {header(k_a), data(2), separator(k_a, 3, 3)},
             repeat(30, k_more),
             {header(k_b), data(2), separator(k_b, 3, 3)}}),
       {found(30, 32, k_a, 1, 3, 3, -1, -1, "."),
        found(63, 65, k_b, 1, 3, 3, -1, -1, "."), at_end()}},
  };
  for (const scanner_case& c : cases) run_case(c);
}

// A failed position query or setting returns 0 at once and leaves the error
// indicator set for the caller.
TEST_F(fragment_scanner_test, failed_position_calls_return_0) {
  write_file("case.log", build(k_whole_file, "\n", "\n").bytes);
  for (fault_op op : {fault_op::tell, fault_op::seek}) {
    // Lets call k of one kind fail, for k = 1, 2 and so on. The loop has no bound of its own; it
    // ends once a scan makes fewer than k such calls.
    for (long k = 1;; ++k) {
      SCOPED_TRACE(::testing::Message()
                   << (op == fault_op::tell ? "tell " : "seek ") << k);
      input_file file;
      ASSERT_TRUE(open_input(&file, "case.log"));
      // The file is already open here, so the count of calls starts with the scan itself.
      reset_faults();
      set_fault(op, k);
      scanned_fragment out;
      ::testing::internal::CaptureStdout();
      int result = scan_fragment(&file, &out);
      flush_console();
      ::testing::internal::GetCapturedStdout();
      // The number of calls and the error indicator are read before the reset and the close.
      long calls = fault_calls(op);
      bool error = file.error;
      reset_faults();
      close_input(&file);
      // With nothing failed the scan must find the whole file, which also shows that the faults
      // were what made the earlier rounds return 0.
      if (calls < k) {
        // Fewer calls than k: this one was never reached, nothing failed.
        EXPECT_EQ(result, 1);
        break;
      }
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(error);
    }
  }
}

// The scanner's rules taken literally, step by step, for comparison over
// random logs. Marks go to *marks instead of standard output.
std::int32_t wrap32(std::int64_t v) {
  // Brings a 64-bit result back to 32 bits modulo 2^32: 2147483647 + 1 becomes -2147483648.
  // Callers add in 64 bits first, because overflow of a signed 32-bit sum would be undefined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Searches for a start line, then follows the fragment line by line. count is the number of ish
// lines so far, and first is the file's line number of the start line, worked out at the first
// separator. accepted and fallback remember the count and position at the last good separator, and
// end is where the fragment would stop now. Returns 1 with *out filled and the file at the
// fragment's end, or 0 when nothing was found, the start was given up or a position call failed.
int reference_scan(input_file* file, scanned_fragment* out,
                   std::string* marks) {
  std::string name;
  // Three states: above 0 a known part, -1 a file not split into parts, and 0 not told yet, which
  // a later line may settle. A data line starts a fragment with 0.
  std::int16_t part = 0;
  std::int16_t part_count = 0;
  std::int32_t count = 0;
  std::int32_t first = 0;
  std::int32_t total = 0;
  std::int32_t accepted = 0;
  std::int64_t fallback = 0;
  std::int64_t end = 0;
  std::int64_t start = 0;
  int stars = 0;
  char line[255];
  std::size_t length = 0;
  line_fields f;
  // Search phase.
  for (;;) {
    // Asked before the line is read, so that start is the beginning of the start line and not its
    // end.
    if (!tell_input(file, &start)) return 0;
    read_log_line(line, 255, file, &length);
    // Checked before the line is looked at, so a last line without a line end is dropped.
    if (file->eof) return 0;
    std::string_view word;
    // Lines that start nothing can still set the name, and the latest one wins: after \"<<< see
    // below\" the pending name is \"see\", and separators of A.LZH then do not match it.
    if (leading_word(line, length, &word)) name = word;
    line_kind kind = classify_line(line, length, template_set::start, &f);
    if (kind == line_kind::header) {
      part = part_count = -1;
      break;
    }
    if (kind == line_kind::labelled_header) {
      std::int16_t n = 0;
      std::int16_t m = 0;
      // Three outcomes: \"vol 1\" has no \"part\" and means not split; \"part 1/2\" gives 1 and 2;
      // \"part x\" has the word but no numbers, so the part stays open.
      if (!label_has_part(f.label)) {
        part = part_count = -1;
      } else if (part_designation(f.label, &n, &m)) {
        part = n;
        part_count = m;
      } else {
        part = part_count = 0;
      }
      break;
    }
    if (kind == line_kind::banner) {
      if (label_has_part(f.label)) {
        part = f.part;
        part_count = f.part_count;
      } else {
        part = part_count = -1;
      }
      break;
    }
    // Reached by passed-over lines and by a data line, which is counted before it ends the search.
    // Headers and banners have left the loop by now.
    if (++stars > 50) {
      stars = 0;
      *marks += '*';
    }
    if (kind == line_kind::data) break;
  }
  // Start.
  count = 1;
  // Until a separator is accepted, falling back means going to just after the start line, so a
  // given-up start is not tried again.
  if (!tell_input(file, &fallback)) return 0;
  end = fallback;
  // Follow phase.
  bool mismatch = false;
  for (;;) {
    read_log_line(line, 255, file, &length);
    // The end of the file is no mismatch: data lines after the last separator stay in the
    // fragment.
    if (file->eof) break;
    // Counted before the kind is known, since the separator's arithmetic needs its own line
    // included. An other line takes the count back.
    count = wrap32(std::int64_t{count} + 1);
    line_kind kind =
        classify_line(line, length, template_set::continuation, &f);
    // A fragment that began with a data line may have no name yet and takes the first one it
    // meets. After that names must be equal byte for byte, so \"a.lzh\" ends a fragment of
    // \"A.LZH\".
    auto name_rule = [&] {
      if (name.empty()) {
        name = f.name;
        return true;
      }
      return f.name == name;
    };
    // A label without a readable designation says nothing and passes. An open part takes the
    // designation; otherwise part and count must both agree, so a file known as not split (-1)
    // refuses \"part 1/2\".
    auto designation_rule = [&] {
      std::int16_t n = 0;
      std::int16_t m = 0;
      if (!part_designation(f.label, &n, &m)) return true;
      if (part == 0) {
        part = n;
        part_count = m;
        return true;
      }
      return part == n && part_count == m;
    };
    bool ok = true;
    bool moves_end = false;
    switch (kind) {
      case line_kind::header:
        ok = name_rule();
        moves_end = true;
        break;
      case line_kind::labelled_header:
        ok = name_rule() && designation_rule();
        moves_end = true;
        break;
      case line_kind::banner:
        if (label_has_part(f.label)) {
          // Unlike a designation in a label, a banner may also replace -1: a plain header followed
          // by the banner \"part 2/3\" becomes part 2 of 3. Only a part above 0 has to agree.
          if (part > 0) {
            ok = part == f.part && part_count == f.part_count;
          } else {
            part = f.part;
            part_count = f.part_count;
          }
        }
        moves_end = true;
        break;
      case line_kind::separator:
      case line_kind::labelled_separator: {
        *marks += '.';
        // The mark is already written, so a separator that ends the fragment leaves a dot too, and
        // the next call may write another for the same line.
        ok = name_rule();
        if (ok && kind == line_kind::separator) {
          // A plain separator settles an open part as not split, and does not fit a fragment with
          // a part above 0.
          if (part == 0) {
            part = part_count = -1;
          } else {
            ok = part == -1;
          }
        }
        if (ok && kind == line_kind::labelled_separator)
          ok = designation_rule();
        // Leaves the switch only; the test of ok below it ends the loop.
        if (!ok) break;
        // The number the start line must have for this separator to fit: 510 as the 10th ish line
        // gives 510 - 10 + 1 = 501. Lost or repeated lines change the result, which is how a gap
        // is noticed.
        std::int32_t derived = wrap32(std::int64_t{f.number} - count + 1);
        // first is 0 until a separator has been accepted, and accepted values are at least 1, so 0
        // can serve as \"not known\".
        if (first == 0) {
          first = derived;
          if (first < 1) {
            // A start line that would have a number below 1 is given up. The result of the seek
            // does not matter here, as 0 is returned either way.
            seek_input(file, fallback);
            return 0;
          }
        } else if (derived != first) {
          ok = false;
          break;
        }
        // The total comes from the first separator and grows with the numbers seen: 10/500
        // followed by 600/500 ends with 600.
        if (total == 0) total = f.total;
        if (total < f.number) total = f.number;
        // Count and position are taken together, after all checks. A later mismatch goes back to
        // both, and they must describe the same separator.
        accepted = count;
        if (!tell_input(file, &fallback)) return 0;
        end = fallback;
        break;
      }
      case line_kind::data:
        // Data after a separator belongs to the fragment for the time being; a mismatch later
        // takes it away again, since no separator has confirmed it.
        moves_end = true;
        break;
      case line_kind::other:
        // Menu lines and the like neither count nor move the end, so they are inside a fragment
        // only when an ish line follows them.
        count = wrap32(std::int64_t{count} - 1);
        break;
    }
    if (!ok) {
      mismatch = true;
      break;
    }
    // Separators are left out, as they have set end themselves.
    if (moves_end && !tell_input(file, &end)) return 0;
  }
  if (mismatch) {
    // Becomes 0 when no separator was accepted, and the return below then reports a given-up
    // start.
    count = accepted;
    if (!seek_input(file, fallback)) return 0;
    // Drops the lines after the last good separator; the next search reads them again, and they
    // may start a fragment of their own.
    if (!tell_input(file, &end)) return 0;
  }
  if (count == 0) return 0;
  // The end of the file came before any separator, so the lines have no numbers and no fragment
  // can be made of them.
  if (first == 0) return 0;
  out->start_pos = start;
  out->end_pos = end;
  out->name = name;
  out->first_line = first;
  out->last_line = wrap32(std::int64_t{first} + count - 1);
  out->total_lines = total;
  out->part = part;
  out->part_count = part_count;
  // Following may have run to the end of the file. The indicator is cleared and the position set
  // back to end, so that the next call can search from there.
  clear_input(file);
  if (!seek_input(file, end)) return 0;
  return 1;
}

// Random logs of a few files, their lines numbered mostly right, with gaps,
// repeats, parts, labels, menus, long lines and every kind of line end.
std::string random_scan_log(std::mt19937* rng, std::size_t size) {
  // n is the number the next ish line should have, while name, label and t carry over from line to
  // line. The log need not be well formed, since both scanners read the same bytes and only have
  // to agree.
  std::uniform_int_distribution<int> percent(0, 99);
  auto pick = [&](std::initializer_list<const char*> from) {
    std::uniform_int_distribution<std::size_t> d(0, from.size() - 1);
    // An initializer_list has no index operator, hence the step through begin(). An entry listed
    // twice is drawn twice as often.
    return std::string(from.begin()[d(*rng)]);
  };
  std::string text;
  std::string name = "A.LZH";
  std::string label = "part 1/3";
  int n = 1;
  int t = 40;
  // The last line is written whole, so the log can be somewhat longer than size.
  while (text.size() < size) {
    int r = percent(*rng);
    std::string line;
    // The limits give about 3 headers in 100 lines, 3 banners, 14 separators, 10 lines of other
    // text, 2 long lines, 2 altered data lines and 66 plain data lines.
    if (r < 3) {
      name = pick({"A.LZH", "B.LZH", "a.lzh", "B:\\TMP\\A.LZH"});
      n = 1;
      line = percent(*rng) < 50 ? header(name) : labelled_header(name, label);
    } else if (r < 6) {
      label = pick({"part 1/3", "part 2/3", "part 3/3", "part 0/3", "file 1/2",
                    "counterpart 2/5", "part x", "vol 1"});
      n = 1;
      line = pick({"=== <", "=== <file0 "}) + label + "> [ " +
             std::to_string(t) + pick({" lines] ===", " ]", " x] ==="});
    } else if (r < 20) {
      // Only the number shown is disturbed: in 5 of 100 cases 1 to 20 too high, in 3 as much too
      // low, in 1 close to the 32-bit minimum. n stays right, so later separators fit again.
      int shown = n;
      int jitter = percent(*rng);
      if (jitter < 5) shown += 1 + percent(*rng) % 20;
      if (jitter >= 5 && jitter < 8) shown -= 1 + percent(*rng) % 20;
      if (jitter == 8) shown = std::numeric_limits<std::int32_t>::min() + 3;
      if (percent(*rng) < 50) {
        line = separator(name, shown, t);
      } else {
        line = labelled_separator(name, percent(*rng) < 80 ? label : "x", shown,
                                  t);
      }
      t = percent(*rng) < 10 ? percent(*rng) * 10 : t;
    } else if (r < 30) {
      line = pick({"-- More --", "", "Command? D", "<<< see below",
                   "--- A.LZH ( 5 / 100 ) ---", "NO CARRIER"});
      // Cancels the increment below, as such a line uses up no number.
      --n;
    } else if (r < 32) {
      // The first piece is an other line, the second the data line n.
      line = std::string(254, 'Q') + data(n);
    } else if (r < 34) {
      line =
          percent(*rng) < 50 ? data(n).substr(0, 78) : " " + data(n).substr(1);
      // The line that begins with a blank gives its number back, the one cut to 78 bytes keeps it.
      if (line[0] == ' ') --n;
    } else {
      line = data(n);
    }
    // Skips up to 9 numbers, a gap that the next separator can reveal.
    if (percent(*rng) < 3) n += percent(*rng) % 10;  // lines lost
    ++n;
    text += line;
    // Mostly LF, 3 in 7, then CR LF, 2 in 7, so that line ends change within one log.
    text += pick({"\n", "\n", "\n", "\r\n", "\r\n", "\r", "\x1A\n"});
  }
  return text;
}

TEST_F(fragment_scanner_test,
       same_as_the_rules_taken_literally_on_random_logs) {
  std::mt19937 rng(4242u);
  std::uniform_int_distribution<std::size_t> small(0, 6000);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    // Every 20th log is three input buffers long, so fragments and separators also meet the places
    // where the buffer is refilled.
    std::size_t size = i % 20 == 19 ? 3 * k_input_buffer_size : small(rng);
    write_file("random.log", random_scan_log(&rng, size));
    // Two handles on one file, so that neither scanner moves the other's position.
    input_file ours;
    input_file ref;
    ASSERT_TRUE(open_input(&ours, "random.log"));
    ASSERT_TRUE(open_input(&ref, "random.log"));
    for (int n = 0; n < 100000; ++n) {
      call a;
      call b;
      ::testing::internal::CaptureStdout();
      a.result = scan_fragment(&ours, &a.found);
      flush_console();
      a.marks = ::testing::internal::GetCapturedStdout();
      b.result = reference_scan(&ref, &b.found, &b.marks);
      ASSERT_TRUE(tell_input(&ours, &a.pos));
      ASSERT_TRUE(tell_input(&ref, &b.pos));
      a.eof = ours.eof;
      b.eof = ref.eof;
      // ASSERT, because after one difference the two stand at different places and the calls that
      // follow no longer correspond.
      ASSERT_EQ(a, b) << "call " << n;
      ASSERT_FALSE(ours.error);
      // The reference decides when the log is done, and the comparison above has shown that ours
      // agrees.
      if (b.result == 0 && b.eof) break;
    }
    close_input(&ours);
    close_input(&ref);
  }
}

// Scans the file both ways, call after call, until the reference finds
// nothing more.
void compare_with_reference(const char* path) {
  input_file ours;
  input_file ref;
  ASSERT_TRUE(open_input(&ours, path));
  ASSERT_TRUE(open_input(&ref, path));
  for (int n = 0; n < 100000; ++n) {
    call a;
    call b;
    ::testing::internal::CaptureStdout();
    a.result = scan_fragment(&ours, &a.found);
    flush_console();
    a.marks = ::testing::internal::GetCapturedStdout();
    b.result = reference_scan(&ref, &b.found, &b.marks);
    ASSERT_TRUE(tell_input(&ours, &a.pos));
    ASSERT_TRUE(tell_input(&ref, &b.pos));
    a.eof = ours.eof;
    b.eof = ref.eof;
    ASSERT_EQ(a, b) << "call " << n;
    ASSERT_FALSE(ours.error);
    if (b.result == 0 && b.eof) break;
  }
  close_input(&ours);
  close_input(&ref);
}

// random_scan_log with look-alikes after many of its LF line ends: rulers,
// quoted banners and "<<<" lines with and without a leading word, which the
// search passes over in bulk and must still take the last word of.
std::string random_chatter_log(std::mt19937* rng, std::size_t size) {
  using namespace std::string_literals;
  // The s suffix on the entry with a NUL keeps the bytes behind it, which a plain literal would
  // lose on conversion to a string.
  static const std::string k_chatter[] = {"<<< see below",
                                          "<<<",
                                          "<<<   ",
                                          "<<<\tTAB.LZH",
                                          "<<<<<<<<",
                                          "<<< old1.lzh ( uploaded later )",
                                          "<<<\v\f",
                                          "<<< \0NUL.LZH"s,
                                          "=====",
                                          "--- End of message ---",
                                          "=== <part 1/3> ===",
                                          "<<< B.LZH ( x )",
                                          "<<< A.LZH\x1A ( y )",
                                          "<<<\x1A< X"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> which(0, std::size(k_chatter) - 1);
  const std::string base = random_scan_log(rng, size);
  std::string text;
  for (const char c : base) {
    text += c;
    // A while and not an if, so several look-alikes can follow one another. The loop runs over the
    // base log, so the inserted line ends do not call for more, and a line ended by a bare CR gets
    // none.
    while (c == '\n' && percent(*rng) < 30) {
      text += k_chatter[which(*rng)];
      text += "\r\n";
    }
  }
  return text;
}

TEST_F(fragment_scanner_test,
       same_as_the_rules_taken_literally_among_look_alikes) {
  std::mt19937 rng(0x5ca7u);
  std::uniform_int_distribution<std::size_t> small(0, 6000);
  // The generator is not seeded again between the ways, so each way meets logs of its own.
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (int i = 0; i < 100; ++i) {
      SCOPED_TRACE(::testing::Message() << "wide " << wide << ", log " << i);
      const std::size_t size =
          i % 20 == 19 ? 3 * k_input_buffer_size : small(rng);
      write_file("chatter.log", random_chatter_log(&rng, size));
      ASSERT_NO_FATAL_FAILURE(compare_with_reference("chatter.log"));
    }
  }
}

// A separator like the last one taken passes the rules unasked: each case
// has lines between two like ones that change what the rules tell of the
// second, or separators that only begin like the last.
TEST_F(fragment_scanner_test, separators_like_the_last_one_taken) {
  // Long enough to make the first separator much longer than those of A.LZH.
  const std::string long_name(70, 'L');
  struct case_lines {
    const char* what;
    std::vector<std::string> between;  // after the first separator
    std::string second;                // %N: its number
  };
  const std::vector<case_lines> cases = {
      {"nothing between", {}, "--- A.LZH (%N/40) ---"},
      {"a banner with a part",
       {"=== <part 2/3> [ 40 lines] ==="},
       "--- A.LZH (%N/40) ---"},
      {"a banner without a part",
       {"=== <file 1> [ 40 lines] ==="},
       "--- A.LZH (%N/40) ---"},
      {"a header of another name", {header("B.LZH")}, "--- A.LZH (%N/40) ---"},
      {"a labelled header",
       {labelled_header("A.LZH", "part 1/2")},
       "--- A.LZH (%N/40) ---"},
      // Part 0 leaves the part unset, so the line after may set it.
      {"a labelled header of part 0",
       {labelled_header("A.LZH", "part 0/2")},
       "--- A.LZH (%N/40) ---"},
      {"another byte for the (", {}, "--- A.LZH [%N/40) ---"},
      {"a separator read the long way",
       {"---  A.LZH (%N/40) ---"},
       "--- A.LZH (%N/40) ---"},
      {"a separator with its own label",
       {"--- A.LZH part 1/2 (%N/40) ---"},
       "--- A.LZH (%N/40) ---"},
      {"a wrong number", {}, "--- A.LZH (%W/40) ---"},
      {"a blank before the slash", {}, "--- A.LZH (%N /40) ---"},
      {"ten digits", {}, "--- A.LZH (000000000%N/40) ---"},
      {"a longer name", {}, "--- A.LZHX (%N/40) ---"},
      {"a Ctrl-Z after the numbers", {}, "--- A.LZH (%N/40) \x1A---"},
      {"data glued on", {}, "--- A.LZH (%N/40) ---" + data(999)},
      {"other lines between",
       {"-- More --", "Command? D"},
       "--- A.LZH (%N/40) ---"},
  };
  const std::vector<std::string> firsts = {
      "--- A.LZH (%N/40) ---",
      "--- A.LZH part 1/2 (%N/40) ---",
      "--- A.LZH part 0/3 (%N/40) ---",
      "--- A.LZH x (%N/40) ---",
      "--- " + long_name + " (%N/40) ---",
  };
  // %N the line's own number, %W a wrong one.
  auto numbered = [](std::string line, int k) {
    for (const auto& [mark, value] :
         {std::pair<std::string, int>{"%N", k}, {"%W", k + 5}}) {
      const std::size_t at = line.find(mark);
      if (at != std::string::npos) line.replace(at, 2, std::to_string(value));
    }
    return line;
  };
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (const std::string& first : firsts) {
      for (const case_lines& c : cases) {
        std::string second = c.second;
        // The second is like the first, but for what the case changes.
        const std::string first_name = first.substr(0, first.find(" ("));
        // Exchanges the leading \"--- A.LZH\" of the second separator for all that the first has
        // before its number. After the first \"--- A.LZH part 1/2 (%N/40) ---\" the case \"a
        // longer name\" thus becomes \"--- A.LZH part 1/2X (%N/40) ---\".
        second.replace(0, std::string("--- A.LZH").size(), first_name);
        std::string log = header("A.LZH") + "\n";
        int k = 2;
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        log += numbered(first, k++) + "\n";
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        for (const std::string& line : c.between) {
          // A line in between uses up a number whatever its kind, and the three data lines after
          // it stand between it and the second separator.
          log += numbered(line, k++) + "\n";
          for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        }
        // The second separator is written twice, with different line ends, so that it is also met
        // when it may itself be the last one taken.
        log += numbered(second, k++) + "\r\n";
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        log += numbered(second, k++) + "\n";
        for (int i = 0; i < 6; ++i) log += data(k++) + "\n";
        write_file("like.log", log);
        SCOPED_TRACE(std::string(c.what) + " after " + first);
        compare_with_reference("like.log");
        // Stops at the first log that differs, as the next one would overwrite like.log.
        if (HasFailure()) return;
      }
    }
  }
}

// Names are compared in words: a name of each size up to three words, and
// one of the same size differing in each of its bytes, must end the
// fragment where the reference ends it.
TEST_F(fragment_scanner_test, separator_names_differing_in_any_byte) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.ZIP";
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    // Up to 26 bytes, which goes past three words of 8 bytes and takes in names that fill a word
    // exactly and names that leave a rest.
    for (std::size_t size = 1; size <= 26; ++size) {
      const std::string name = letters.substr(0, size);
      std::string log;
      // The numbers run on through all rounds of one size and soon pass the total of 40, which the
      // scanner then raises to the greatest number seen.
      int k = 1;
      for (std::size_t at = 0; at <= size; ++at) {
        std::string other = name;
        // No name contains a '#', so the changed name differs from the original in just this byte.
        if (at < size) other[at] = '#';
        // at == size: the same name, so the fragment goes on.
        log += header(name) + "\n";
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        log += separator(name, k++, 40) + "\n";
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        // For a changed name this ends the fragment, and the scan goes back behind the separator
        // above.
        log += separator(other, k++, 40) + "\r\n";
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
        // The part in the label does not fit a fragment that a plain separator has marked as not
        // split, so this one ends it even when the names are equal.
        log += labelled_separator(other, "part 1/2", k++, 40) + "\n";
        for (int i = 0; i < 3; ++i) log += data(k++) + "\n";
      }
      write_file("names.log", log);
      SCOPED_TRACE(name);
      compare_with_reference("names.log");
      if (HasFailure()) return;
    }
  }
}

}  // namespace
