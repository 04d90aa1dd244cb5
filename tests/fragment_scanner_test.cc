// The fragment scanner: what each call of scan_fragment finds in small
// logs, where it leaves the file, and the progress marks it writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "scan/fragment_scanner.h"
#include "support/temp_dir.h"

namespace {

using fragment_scanner_test = temp_dir_test;

// Lines of a fixture, without their line ends.
using lines = std::vector<std::string>;

std::string header(const std::string& name) {
  return "<<< " + name + " ( test file ) [ 1234 bytes ]";
}

std::string labelled_header(const std::string& name, const std::string& label) {
  return "<<< " + name + " " + label + " ( test file ) [ 1234 bytes ]";
}

std::string separator(const std::string& name, int n, int t) {
  return "--- " + name + " (" + std::to_string(n) + "/" + std::to_string(t) +
         ") ---";
}

std::string labelled_separator(const std::string& name, const std::string& label,
                               int n, int t) {
  return "--- " + name + " " + label + " (" + std::to_string(n) + "/" +
         std::to_string(t) + ") ---";
}

std::string banner(const std::string& label) {
  return "=== <" + label + "> [ 3000 lines] ===";
}

// A data line of 79 bytes, different for every k.
std::string data(int k) {
  static const char k_alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  auto state = static_cast<unsigned>(k) * 2654435761u + 17u;
  for (int i = 0; i < 79; ++i) {
    state = state * 1103515245u + 12345u;
    text += k_alphabet[(state >> 16) % 64];
  }
  return text;
}

// The ish lines from..to of name's numbering: separator lines (with total t)
// at the numbers in seps, data lines elsewhere.
lines numbered(const std::string& name, int from, int to,
               const std::set<int>& seps, int t) {
  lines out;
  for (int n = from; n <= to; ++n) {
    out.push_back(seps.count(n) != 0 ? separator(name, n, t) : data(n));
  }
  return out;
}

lines join(std::initializer_list<lines> parts) {
  lines out;
  for (const lines& part : parts) out.insert(out.end(), part.begin(), part.end());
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

expected_call found(int start, int last, const std::string& name,
                    std::int32_t first_line, std::int32_t last_line,
                    std::int32_t total_lines, std::int16_t part,
                    std::int16_t part_count, const std::string& marks) {
  return {expected_call::found, start,      last, name,       first_line,
          last_line,            total_lines, part, part_count, marks};
}

// Returned 0; the next search begins after the given-up start line.
expected_call given_up(int start, const std::string& marks) {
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

call resolve(const expected_call& e, const log_file& log) {
  call c;
  auto line_after = [&log](int i) { return log.after.at(static_cast<std::size_t>(i)); };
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
      c.pos = c.found.end_pos;
      break;
    case expected_call::given_up:
      c.pos = line_after(e.last);
      break;
    case expected_call::at_end:
      c.pos = static_cast<std::int64_t>(log.bytes.size());
      c.eof = true;
      break;
  }
  return c;
}

// Calls scan_fragment until a call leaves the file at its end.
std::vector<call> scan_all(const std::string& path, std::size_t max_calls) {
  std::vector<call> calls;
  input_file file;
  if (!open_input(&file, path.c_str())) {
    ADD_FAILURE() << "cannot open " << path;
    return calls;
  }
  while (calls.size() < max_calls) {
    call c;
    ::testing::internal::CaptureStdout();
    c.result = scan_fragment(&file, &c.found);
    flush_console();
    c.marks = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(file.error);
    EXPECT_TRUE(tell_input(&file, &c.pos));
    c.eof = file.eof;
    calls.push_back(c);
    if (c.result == 0 && c.eof) break;
  }
  close_input(&file);
  return calls;
}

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
  EXPECT_EQ(scan_all("case.log", expected.size() + 3), expected);
}

const std::string k_a = "A.LZH";
const std::string k_b = "B.LZH";
const std::string k_more = "-- More --";

// A whole file not split into parts, between menu lines.
const lines k_whole_file = {"Command? D",         header(k_a), data(2),
                            data(3),              separator(k_a, 4, 7),
                            data(5),              data(6),
                            separator(k_a, 7, 7), "NO CARRIER"};

TEST_F(fragment_scanner_test, fragments_and_where_the_next_search_begins) {
  const scanner_case cases[] = {
      {"one whole file not split into parts",
       k_whole_file,
       {found(1, 7, k_a, 1, 7, 7, -1, -1, ".."), at_end()}},
      {"cut off after data lines that follow a separator",
       {header(k_a), data(2), data(3), separator(k_a, 4, 100), data(5),
        data(6), data(7), "NO CARRIER"},
       {found(0, 6, k_a, 1, 7, 100, -1, -1, "."), at_end()}},
      // The data lines after A's last separator each start a fragment that
      // takes B's name and is given up at B's first separator.
      {"another file's header after data lines",
       {header(k_a), data(2), data(3), separator(k_a, 4, 10), data(5),
        data(6), header(k_b), data(2), separator(k_b, 3, 3)},
       {found(0, 3, k_a, 1, 4, 10, -1, -1, "."), given_up(4, "."),
        given_up(5, "."), found(6, 8, k_b, 1, 3, 3, -1, -1, "."), at_end()}},
      // The separator (510/600) is the 10th ish line; other lines do not
      // count and the end does not move past them.
      {"log beginning in the middle of a part",
       join({numbered(k_a, 501, 503, {}, 600), {k_more, ""},
             numbered(k_a, 504, 513, {510, 512}, 600), {k_more, ""}}),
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
       {found(0, 2, k_a, 1, 3, 4, 1, 3, "."), found(4, 6, k_a, 1, 3, 3, 2, 3, "."),
        at_end()}},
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
       {found(0, 2, k_a, 1, 3, 3, 1, 2, "."), found(3, 5, k_a, 1, 3, 3, 2, 2, "."),
        at_end()}},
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
  for (const scanner_case& c : cases) run_case(c);
}

TEST_F(fragment_scanner_test, every_line_end_gives_the_same_fragment) {
  const scanner_case whole{"whole file",
                           k_whole_file,
                           {found(1, 7, k_a, 1, 7, 7, -1, -1, ".."), at_end()}};
  for (const char* eol : {"\n", "\r\n", "\r", "\x1A\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(eol)));
    run_case(whole, eol);
  }
}

TEST_F(fragment_scanner_test, stars_while_searching) {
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
      {"a search that finds nothing",
       repeat(120, k_more),
       {at_end("**")}},
      // 30 lines before each of two fragments: the count starts afresh.
      {"the count starts at 0 in every call",
       join({repeat(30, k_more), {header(k_a), data(2), separator(k_a, 3, 3)},
             repeat(30, k_more), {header(k_b), data(2), separator(k_b, 3, 3)}}),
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
    for (long k = 1;; ++k) {
      SCOPED_TRACE(::testing::Message()
                   << (op == fault_op::tell ? "tell " : "seek ") << k);
      input_file file;
      ASSERT_TRUE(open_input(&file, "case.log"));
      reset_faults();
      set_fault(op, k);
      scanned_fragment out;
      ::testing::internal::CaptureStdout();
      int result = scan_fragment(&file, &out);
      flush_console();
      ::testing::internal::GetCapturedStdout();
      long calls = fault_calls(op);
      bool error = file.error;
      reset_faults();
      close_input(&file);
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

}  // namespace
