// Overlap trimming on small log files written for each case, and against the
// literal trimming on random logs full of repeats and corrupted lines.

#include "analysis/trim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/order.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "scan/line_pass.h"
#include "scan/same_lines_wide.h"
#include "support/ish_text.h"
#include "support/literal_analysis.h"
#include "support/velkor_run.h"
#include "support/wide_ways.h"

namespace {

// Where each ish line of one fragment's run starts and ends in its file.
struct run_pos {
  std::map<int, std::int64_t> start;
  std::map<int, std::int64_t> end;
};

// A log file under construction.
struct fixture_file {
  std::string path;
  std::string text;

  void other(const std::string& s) { text += s; }
  // Line n of the run, given with its "\n", written with eol.
  void line(run_pos* run, int n, const std::string& with_newline,
            const std::string& eol = "\n") {
    run->start[n] = static_cast<std::int64_t>(text.size());
    text += with_newline.substr(0, with_newline.size() - 1) + eol;
    run->end[n] = static_cast<std::int64_t>(text.size());
  }
  void ish(run_pos* run, const std::vector<std::string>& lines, int from,
           int to, const std::string& eol = "\n") {
    for (int n = from; n <= to; ++n) {
      line(run, n, lines[static_cast<std::size_t>(n - 1)], eol);
    }
  }
};

// The fragment that the scanner would report for the run: from just before
// its first line to just after its last.
fragment_values frag_of(const fixture_file& file, const run_pos& run,
                        const std::string& name, std::int16_t is_new = 1,
                        std::int16_t part = -1, std::int16_t count = -1,
                        std::int32_t total = 150) {
  fragment_values v;
  v.path = file.path;
  v.name = name;
  v.is_new = is_new;
  v.part = part;
  v.part_count = count;
  v.total_lines = total;
  v.first_line = run.start.begin()->first;
  v.last_line = run.start.rbegin()->first;
  v.start_pos = run.start.begin()->second;
  v.end_pos = run.end.rbegin()->second;
  return v;
}

// v cut to start after its line n.
fragment_values cut_after(fragment_values v, const run_pos& run, int n) {
  v.first_line = n + 1;
  v.start_pos = run.end.at(n);
  return v;
}

// The split-off head of v: its lines up to n.
fragment_values head_to(fragment_values v, const run_pos& run, int n) {
  v.last_line = n;
  v.end_pos = run.end.at(n);
  return v;
}

// A data line with one byte changed, still a data line.
std::string corrupted(const std::string& line) {
  std::string bad = line;
  bad[10] = bad[10] == 'Q' ? 'R' : 'Q';
  return bad;
}

// A data line one byte short, still a data line.
std::string shortened(const std::string& line) {
  std::string bad = line;
  bad.erase(10, 1);
  return bad;
}

std::vector<std::string> with_line_corrupted(
    std::vector<std::string> lines, int n,
    std::string (*corrupt)(const std::string&) = corrupted) {
  lines[static_cast<std::size_t>(n - 1)] =
      corrupt(lines[static_cast<std::size_t>(n - 1)]);
  return lines;
}

std::string dots(std::size_t n) { return std::string(n, '.'); }

struct trim_case {
  std::string what;
  std::vector<fixture_file> files;
  std::vector<fragment_values> ring;  // appended in this order, then sorted
  std::vector<fragment_values> expected;
  std::string marks;
  std::vector<std::string> removed;  // files gone before trimming
  fault_op fault = fault_op::kinds;
  long fault_call = 0;
  long opens = -1;  // files opened, when checked
};

// Lines of A.LZH with a separator every 16 lines and as line 150.
const std::vector<std::string>& lines_a() {
  static const std::vector<std::string> lines = ish_file_lines("A.LZH", 150);
  return lines;
}

// Lines of A.LZH whose only separators are lines 101 and 150.
const std::vector<std::string>& sparse_a() {
  static const std::vector<std::string> lines =
      ish_file_lines("A.LZH", 150, 101);
  return lines;
}

// Lines of L.LZH, 3000 of them, separators at 1000, 2000 and 3000 alone.
const std::vector<std::string>& long_l() {
  static const std::vector<std::string> lines =
      ish_file_lines("L.LZH", 3000, 1000, 9);
  return lines;
}

const std::vector<std::string>& lines_b() {
  static const std::vector<std::string> lines =
      ish_file_lines("B.LZH", 150, 16, 7);
  return lines;
}

// A.LZH 1-100 in one log and 50-150 in another, with menus between lines;
// B's lines as given. *b_run gets where B's lines stand.
trim_case overlap_case(const std::string& what, const std::string& prefix,
                       const std::vector<std::string>& a_lines,
                       const std::vector<std::string>& b_lines, run_pos* b_run,
                       const std::string& a_eol = "\n",
                       const std::string& b_eol = "\n") {
  trim_case c;
  c.what = what;
  fixture_file a{prefix + "JAN.LOG", menu_text(3, a_eol)};
  run_pos ra;
  a.ish(&ra, a_lines, 1, 70, a_eol);
  a.other(menu_text(2, a_eol));
  a.ish(&ra, a_lines, 71, 100, a_eol);
  a.other(menu_text(4, a_eol));
  fixture_file b{prefix + "FEB.LOG", menu_text(5, b_eol)};
  run_pos& rb = *b_run;
  b.ish(&rb, b_lines, 50, 60, b_eol);
  b.other(menu_text(1, b_eol));
  b.ish(&rb, b_lines, 61, 100, b_eol);
  b.other(menu_text(3, b_eol));
  b.ish(&rb, b_lines, 101, 150, b_eol);
  b.other(menu_text(2, b_eol));
  fragment_values fa = frag_of(a, ra, "A.LZH");
  fragment_values fb = frag_of(b, rb, "A.LZH");
  c.files = {a, b};
  c.ring = {fb, fa};
  c.expected = {fa, cut_after(fb, rb, 100)};
  return c;
}

// Every case's files lie in dir.
std::vector<trim_case> trim_cases(const std::string& dir) {
  std::vector<trim_case> cases;
  const std::string d = dir + "/";

  {
    run_pos rb;
    trim_case c = overlap_case(
        "identical overlap: the second starts after "
        "line 100",
        d + "c1-", lines_a(), lines_a(), &rb);
    // A's separators 16, 32, 48 before the overlap; B's 64, 80, 96 inside
    // it; none for A's separators inside it.
    c.marks = dots(6);
    cases.push_back(c);
  }
  for (const auto& [what, a_eol, b_eol] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"CR LF against LF compare equal", "\r\n", "\n"},
           {"LF against a bare CR compare equal", "\n", "\r"},
           {"bare CR against CR LF compare equal", "\r", "\r\n"}}) {
    run_pos rb;
    trim_case c =
        overlap_case(what, d + "c2-", lines_a(), lines_a(), &rb, a_eol, b_eol);
    c.marks = dots(6);
    cases.push_back(c);
  }
  for (const auto& [what, corrupt] :
       std::vector<std::pair<std::string, std::string (*)(const std::string&)>>{
           {"differing overlap of data lines only: lines 50-100 of the second "
            "are dropped",
            corrupted},
           {"a data line one byte short in the overlap differs", shortened}}) {
    run_pos rb;
    trim_case c =
        overlap_case(what, d + "c3-", sparse_a(),
                     with_line_corrupted(sparse_a(), 70, corrupt), &rb);
    c.marks = "";
    cases.push_back(c);
  }
  {
    run_pos rb;
    trim_case c = overlap_case(
        "differing overlap holding separators: a head "
        "50-100 is split off",
        d + "c4-", lines_a(), with_line_corrupted(lines_a(), 70), &rb);
    fragment_values fb = c.ring[0];
    c.expected = {c.expected[0], head_to(fb, rb, 100), cut_after(fb, rb, 100)};
    // The pair, then A against the head again (3 + 3 each time).
    c.marks = dots(12);
    cases.push_back(c);
  }
  // Overlaps of thousands of lines, more than one read of a file brings:
  // runs of data lines meet the ends of both buffers, at other lines in
  // each file.
  for (const auto& [what, a_eol, b_eol] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"a long identical overlap, CR LF against LF", "\r\n", "\n"},
           {"a long identical overlap, bare CR against CR LF", "\r", "\r\n"}}) {
    trim_case c;
    c.what = what;
    fixture_file a{d + "c15-JAN.LOG", menu_text(3, a_eol)},
        b{d + "c15-FEB.LOG", menu_text(2, b_eol)};
    run_pos ra, rb;
    a.ish(&ra, long_l(), 1, 2500, a_eol);
    a.other(menu_text(1, a_eol));
    b.ish(&rb, long_l(), 100, 3000, b_eol);
    fragment_values fa = frag_of(a, ra, "L.LZH", 1, -1, -1, 3000);
    fragment_values fb = frag_of(b, rb, "L.LZH", 1, -1, -1, 3000);
    c.files = {a, b};
    c.ring = {fb, fa};
    c.expected = {fa, cut_after(fb, rb, 2500)};
    c.marks = dots(2);  // B's 1000 and 2000
    cases.push_back(c);
  }
  for (int bad : {101, 1650, 1700, 2499, 2500}) {
    trim_case c;
    c.what = "a long overlap that differs in line " + std::to_string(bad) +
             ": a head is split off";
    fixture_file a{d + "c16-JAN.LOG", ""}, b{d + "c16-FEB.LOG", ""};
    run_pos ra, rb;
    a.ish(&ra, long_l(), 1, 2500, "\r\n");
    b.ish(&rb, with_line_corrupted(long_l(), bad), 100, 3000);
    fragment_values fa = frag_of(a, ra, "L.LZH", 1, -1, -1, 3000);
    fragment_values fb = frag_of(b, rb, "L.LZH", 1, -1, -1, 3000);
    c.files = {a, b};
    c.ring = {fb, fa};
    c.expected = {fa, head_to(fb, rb, 2500), cut_after(fb, rb, 2500)};
    // The pair, then the earlier one against the head.
    c.marks = dots(4);
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what =
        "wholly inside and identical: freed, and the earlier one is not "
        "compared with the one after";
    fixture_file a{d + "c5-A.LOG", ""}, b{d + "c5-B.LOG", menu_text(2)},
        l{d + "c5-C.LOG", ""};
    run_pos ra, rb, rc;
    a.ish(&ra, lines_a(), 1, 150);
    b.ish(&rb, lines_a(), 50, 100);
    l.ish(&rc, lines_a(), 120, 150);
    c.files = {a, b, l};
    c.ring = {frag_of(l, rc, "A.LZH"), frag_of(b, rb, "A.LZH"),
              frag_of(a, ra, "A.LZH")};
    c.expected = {frag_of(a, ra, "A.LZH"), frag_of(l, rc, "A.LZH")};
    c.marks = dots(6);
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what = "wholly inside but differing: both kept whole";
    fixture_file a{d + "c6-A.LOG", ""}, b{d + "c6-B.LOG", ""};
    run_pos ra, rb;
    a.ish(&ra, lines_a(), 1, 150);
    b.ish(&rb, with_line_corrupted(lines_a(), 99), 50, 100);
    c.files = {a, b};
    c.ring = {frag_of(b, rb, "A.LZH"), frag_of(a, ra, "A.LZH")};
    c.expected = {frag_of(a, ra, "A.LZH"), frag_of(b, rb, "A.LZH")};
    c.marks = dots(6);
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what = "two fragments of one file: opened twice, positions apart";
    fixture_file log{d + "c7-TWICE.LOG", menu_text(3)};
    run_pos ra, rb;
    log.ish(&ra, lines_a(), 1, 100);
    log.other(menu_text(6));
    log.ish(&rb, lines_a(), 50, 150);
    c.files = {log};
    c.ring = {frag_of(log, ra, "A.LZH"), frag_of(log, rb, "A.LZH")};
    c.expected = {frag_of(log, ra, "A.LZH"),
                  cut_after(frag_of(log, rb, "A.LZH"), rb, 100)};
    c.marks = dots(6);
    c.opens = 2;
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what = "a log fragment level with a leftover one is freed";
    fixture_file log{d + "c8-JAN.LOG", menu_text(3)}, left{d + "c8-A.%00", ""};
    run_pos rl, rt;
    log.ish(&rl, lines_a(), 1, 100);
    log.other(menu_text(2));
    left.ish(&rt, lines_a(), 1, 100);
    c.files = {log, left};
    c.ring = {frag_of(log, rl, "A.LZH", 1), frag_of(left, rt, "A.LZH", 0)};
    c.expected = {frag_of(left, rt, "A.LZH", 0)};
    c.marks = dots(6);
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what = "different parts of one name and count are compared";
    std::vector<std::string> part = ish_part_lines("A.LZH", 1, 2, 150);
    fixture_file a{d + "c9-P1.LOG", ""}, b{d + "c9-P2.LOG", ""};
    run_pos ra, rb;
    a.ish(&ra, part, 1, 100);
    b.ish(&rb, part, 50, 150);
    fragment_values fa = frag_of(a, ra, "A.LZH", 1, 1, 2);
    fragment_values fb = frag_of(b, rb, "A.LZH", 1, 2, 2);
    c.files = {a, b};
    c.ring = {fb, fa};
    c.expected = {fa, cut_after(fb, rb, 100)};
    c.marks = dots(6);  // labelled separators
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what = "an earlier part that starts after the later part's first line";
    std::vector<std::string> p1 = ish_part_lines("A.LZH", 1, 2, 150);
    std::vector<std::string> p2 = ish_part_lines("A.LZH", 2, 2, 150);
    fixture_file a{d + "c10-P1.LOG", ""}, b{d + "c10-P2.LOG", ""};
    run_pos ra, rb;
    a.ish(&ra, p1, 60, 100);
    b.ish(&rb, p2, 50, 150);
    fragment_values fa = frag_of(a, ra, "A.LZH", 1, 1, 2);
    fragment_values fb = frag_of(b, rb, "A.LZH", 1, 2, 2);
    c.files = {a, b};
    c.ring = {fb, fa};
    // A's 41 lines against B's 50-90: they differ and hold separators.
    c.expected = {fa, head_to(fb, rb, 90), cut_after(fb, rb, 90)};
    // B's separators 64 and 80, then again for A against the head.
    c.marks = dots(4);
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what =
        "after dropping the last fragment the walk starts over and "
        "prints again";
    fixture_file p{d + "c11-P.LOG", ""}, q{d + "c11-Q.LOG", ""},
        r{d + "c11-R.LOG", ""}, s{d + "c11-S.LOG", ""};
    run_pos rp, rq, rr, rs;
    p.ish(&rp, lines_a(), 1, 100);
    q.ish(&rq, with_line_corrupted(lines_a(), 70), 50, 100);
    r.ish(&rr, lines_b(), 1, 100);
    s.ish(&rs, lines_b(), 50, 100);
    c.files = {p, q, r, s};
    c.ring = {frag_of(s, rs, "B.LZH"), frag_of(r, rr, "B.LZH"),
              frag_of(q, rq, "A.LZH"), frag_of(p, rp, "A.LZH")};
    c.expected = {frag_of(p, rp, "A.LZH"), frag_of(q, rq, "A.LZH"),
                  frag_of(r, rr, "B.LZH")};
    // P-Q 6, R-S 6, then P-Q again 6.
    c.marks = dots(18);
    cases.push_back(c);
  }

  // Two overlapping pairs; the first pair fails in some way, so the pass
  // ends there and the second pair keeps its overlap.
  struct failure {
    std::string what;
    std::vector<std::string> removed;
    fault_op fault;
    long call;
    std::string marks;
    bool truncate_b = false;
  };
  const failure failures[] = {
      {"the later file can no longer be opened",
       {d + "c12-B.LOG"},
       fault_op::kinds,
       0,
       dots(3)},
      {"the earlier file can no longer be opened",
       {d + "c12-A.LOG"},
       fault_op::kinds,
       0,
       ""},
      {"opening the later file fails", {}, fault_op::open, 2, dots(3)},
      {"setting the earlier position fails", {}, fault_op::seek, 1, ""},
      {"setting the later position fails", {}, fault_op::seek, 2, dots(3)},
      {"asking the later position fails", {}, fault_op::tell, 1, dots(3)},
      {"reading the earlier file fails", {}, fault_op::read, 1, ""},
      {"reading the later file fails", {}, fault_op::read, 2, dots(3)},
      // B's separator 64 comes before the end.
      {"the later file ends inside the overlap",
       {},
       fault_op::kinds,
       0,
       dots(4),
       true},
  };
  for (const failure& f : failures) {
    trim_case c;
    c.what = f.what;
    fixture_file a{d + "c12-A.LOG", ""}, b{d + "c12-B.LOG", ""},
        x{d + "c12-C.LOG", ""}, y{d + "c12-D.LOG", ""};
    run_pos ra, rb, rx, ry;
    a.ish(&ra, lines_a(), 1, 100);
    b.ish(&rb, lines_a(), 50, 150);
    x.ish(&rx, lines_b(), 1, 100);
    y.ish(&ry, lines_b(), 50, 150);
    c.ring = {frag_of(a, ra, "A.LZH"), frag_of(b, rb, "A.LZH"),
              frag_of(x, rx, "B.LZH"), frag_of(y, ry, "B.LZH")};
    if (f.truncate_b) b.text.resize(static_cast<std::size_t>(rb.end.at(70)));
    c.files = {a, b, x, y};
    c.expected = c.ring;
    c.removed = f.removed;
    c.fault = f.fault;
    c.fault_call = f.call;
    c.marks = f.marks;
    cases.push_back(c);
  }

  {
    trim_case c;
    c.what = "one fragment: no file is opened";
    fragment_values v;
    v.path = d + "c13-none.LOG";
    v.name = "A.LZH";
    v.first_line = 1;
    v.last_line = 100;
    c.ring = {v};
    c.expected = c.ring;
    c.opens = 0;
    cases.push_back(c);
  }
  {
    trim_case c;
    c.what =
        "no neighbours that overlap with the same name and part count: "
        "no file is opened";
    fragment_values v;
    v.path = d + "c14-none.LOG";
    v.name = "A.LZH";
    v.first_line = 1;
    v.last_line = 100;
    fragment_values parts = v;
    parts.part = 1;
    parts.part_count = 2;
    fragment_values other_name = v;
    other_name.name = "B.LZH";
    fragment_values after = v;
    after.first_line = 101;
    after.last_line = 150;
    c.ring = {other_name, parts, after, v};
    c.expected = {v, after, parts, other_name};
    c.opens = 0;
    cases.push_back(c);
  }
  return cases;
}

// Each test works in a scratch directory of its own, kept when it fails.
class trim_test : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_ring();
    reset_faults();
  }
  void TearDown() override {
    clear_ring();
    reset_faults();
    if (HasFailure()) {
      std::fprintf(stderr, "test directory kept: %s\n", dir_.c_str());
    } else {
      remove_tree(dir_);
    }
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The table's cases, each trimmed and checked.
  void check_table();
  // The rounds of the tests below that compare with the literal trimming.
  void check_random_logs();
  void check_one_meeting_many();
  void check_long_runs();

  std::string dir_ = make_scratch_dir();
};

// Runs trim_overlaps and returns what it wrote to standard output.
std::string trim_and_capture() {
  testing::internal::CaptureStdout();
  trim_overlaps();
  flush_console();
  return testing::internal::GetCapturedStdout();
}

// Runs check once with runs of lines taken wide, where the processor can,
// and once line by line.
template <typename Check>
void in_each_way(Check check) {
  for (const bool wide : {true, false}) {
    if (wide && !line_pass::wide_pass_supported()) continue;
    SCOPED_TRACE(wide ? "runs taken wide" : "line by line");
    const wide_way way(wide);
    check();
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Trims the ring over the files both ways and compares what is left of the
// ring and the marks printed.
void expect_literal_trimming(const std::vector<fragment_values>& ring,
                             const std::vector<fixture_file>& files,
                             int round) {
  for (const fixture_file& f : files) write_file(f.path, f.text);

  build_ring(ring);
  literal_sort_fragments();
  std::string literal_marks;
  literal_trim_overlaps(&literal_marks);
  std::vector<fragment_values> expected = ring_values();

  build_ring(ring);
  sort_fragments();
  std::string marks = trim_and_capture();
  for (const fixture_file& f : files) std::remove(f.path.c_str());
  ASSERT_EQ(ring_values(), expected) << "round " << round;
  ASSERT_EQ(marks, literal_marks) << "round " << round;
}

TEST_F(trim_test, table_of_small_logs) {
  in_each_way([this] { check_table(); });
}

void trim_test::check_table() {
  for (const trim_case& c : trim_cases(dir_)) {
    SCOPED_TRACE(c.what);
    for (const fixture_file& f : c.files) write_file(f.path, f.text);
    for (const std::string& gone : c.removed) std::remove(gone.c_str());
    build_ring(c.ring);
    sort_fragments();
    reset_faults();
    if (c.fault != fault_op::kinds) set_fault(c.fault, c.fault_call);
    std::string marks = trim_and_capture();
    long opens = fault_calls(fault_op::open);
    reset_faults();
    EXPECT_EQ(ring_values(), c.expected);
    EXPECT_EQ(marks, c.marks);
    if (c.opens >= 0) {
      EXPECT_EQ(opens, c.opens);
    }
  }
}

TEST_F(trim_test, the_literal_trimming_gives_the_same_table) {
  for (const trim_case& c : trim_cases(dir_)) {
    if (c.fault != fault_op::kinds) continue;  // the seam is the program's
    SCOPED_TRACE(c.what);
    for (const fixture_file& f : c.files) write_file(f.path, f.text);
    for (const std::string& gone : c.removed) std::remove(gone.c_str());
    build_ring(c.ring);
    literal_sort_fragments();
    std::string marks;
    literal_trim_overlaps(&marks);
    EXPECT_EQ(ring_values(), c.expected);
    EXPECT_EQ(marks, c.marks);
  }
}

TEST_F(trim_test, an_empty_ring_stays_empty) {
  EXPECT_EQ(trim_and_capture(), "");
  EXPECT_EQ(frag_head, nullptr);
}

TEST_F(trim_test, a_log_that_only_repeats_a_leftover_is_nothing_new) {
  const std::vector<std::string>& lines = lines_a();
  std::string log = menu_text(3) + ish_range(lines, 1, 100) + menu_text(2);
  std::string left = ish_range(lines, 1, 100);
  write_file(path("JAN.LOG"), log);
  write_file(path("A.%00"), left);
  run_result run = run_velkor(dir_, {"JAN"});
  EXPECT_EQ(run.status, 0);
  // Scan: six separators in each file; Analyze: the log's six.
  EXPECT_EQ(run.out,
            "Scan" + dots(12) + "\nAnalyze" + dots(6) + "\nNo new ish file\n");
  std::map<std::string, std::string> expected{{"JAN.LOG", log},
                                              {"A.%00", left}};
  EXPECT_EQ(read_dir_files(dir_), expected);
}

// Many pairs that leave the ring as it is, met again when the walk starts
// over after dropping the last fragment: each prints its marks again and
// reads nothing more, however many are kept.
TEST_F(trim_test, pairs_met_again_after_the_walk_starts_over_read_nothing) {
  // More than the table first holds room for.
  const int pairs = 1100;
  auto reads_and_marks = [&](bool drop_last, std::string* marks) {
    std::vector<fixture_file> files;
    std::vector<fragment_values> ring;
    for (int i = 0; i < pairs; ++i) {
      const std::string n = std::to_string(10 + i);
      fixture_file p{path("P" + n + ".LOG"), ""}, q{path("Q" + n + ".LOG"), ""};
      run_pos rp, rq;
      p.ish(&rp, lines_a(), 1, 40);
      q.ish(&rq, with_line_corrupted(lines_a(), 35), 30, 40);
      ring.push_back(frag_of(p, rp, "A" + n + ".LZH"));
      ring.push_back(frag_of(q, rq, "A" + n + ".LZH"));
      files.push_back(p);
      files.push_back(q);
    }
    // R holds all of S, which goes, or S differs and stays.
    fixture_file r{path("R.LOG"), ""}, t{path("S.LOG"), ""};
    run_pos rr, rs;
    r.ish(&rr, lines_b(), 1, 100);
    t.ish(&rs, drop_last ? lines_b() : with_line_corrupted(lines_b(), 70), 50,
          100);
    ring.push_back(frag_of(r, rr, "B.LZH"));
    ring.push_back(frag_of(t, rs, "B.LZH"));
    files.push_back(r);
    files.push_back(t);
    for (const fixture_file& f : files) write_file(f.path, f.text);
    build_ring(ring);
    sort_fragments();
    reset_faults();
    *marks = trim_and_capture();
    const long reads = fault_calls(fault_op::read);
    reset_faults();
    clear_ring();
    return reads;
  };
  std::string kept_marks;
  std::string dropped_marks;
  const long kept_reads = reads_and_marks(false, &kept_marks);
  const long dropped_reads = reads_and_marks(true, &dropped_marks);
  // The last pair prints 6 marks; starting over, the pairs print theirs
  // again.
  ASSERT_GT(kept_marks.size(), 6u);
  EXPECT_EQ(kept_marks, dots(kept_marks.size()));
  EXPECT_EQ(dropped_marks, kept_marks + dots(kept_marks.size() - 6));
  EXPECT_EQ(dropped_reads, kept_reads);
}

// Random logs: a few ish files, fragments of them repeated across logs with
// different line ends, menus between lines, corrupted and missing lines,
// Ctrl-Z, NUL and overlong lines, and ranges that do not always match what
// the file holds.
TEST_F(trim_test, agrees_with_the_literal_trimming_on_random_logs) {
  in_each_way([this] { check_random_logs(); });
}

void trim_test::check_random_logs() {
  std::mt19937 random(77u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const k_eols[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 1000; ++round) {
    struct source {
      std::string name;
      std::int16_t part;
      std::int16_t count;
      std::vector<std::string> lines;
    };
    int every = pick(3, 9);
    std::vector<source> sources = {
        {"A.LZH", -1, -1, ish_file_lines("A.LZH", 40, every, 3)},
        {"B.LZH", 1, 2, ish_part_lines("B.LZH", 1, 2, 30, true, every, 4)},
        {"B.LZH", 2, 2,
         ish_part_lines("B.LZH", 2, 2, 30, pick(0, 1) == 0, every, 4)},
    };
    std::vector<fixture_file> files;
    std::vector<fragment_values> ring;
    int file_count = pick(1, 4);
    for (int k = 0; k < file_count; ++k) {
      fixture_file file{path("R" + std::to_string(k) + ".LOG"), ""};
      std::int16_t is_new = static_cast<std::int16_t>(pick(0, 3) != 0);
      int fragments = pick(1, 3);
      for (int m = 0; m < fragments; ++m) {
        const source& s = sources[static_cast<std::size_t>(pick(0, 2))];
        int total = static_cast<int>(s.lines.size());
        std::string eol = k_eols[pick(0, 2)];
        int first = pick(1, total);
        int last = std::min(total, first + pick(0, 20));
        if (pick(0, 1) == 0) file.other(menu_text(pick(1, 3), eol));
        run_pos run;
        bool lossy = pick(0, 3) == 0;
        for (int n = first; n <= last; ++n) {
          int roll = pick(0, 99);
          if (lossy && roll < 5) continue;  // lost in the log
          std::string line = s.lines[static_cast<std::size_t>(n - 1)];
          if (roll < 8) line = corrupted(line);
          std::size_t at = static_cast<std::size_t>(
              pick(1, static_cast<int>(line.size()) - 1));
          // Bytes that the line reader drops, cuts at, or stops at.
          if (roll == 90) line.insert(at, 1, '\x1A');
          if (roll == 91) line.insert(at, 1, '\0');
          if (roll == 92) line = std::string(254, 'x') + line;
          if (roll >= 95) file.other(menu_text(pick(1, 4), eol));
          file.line(&run, n, line, eol);
        }
        if (run.start.empty()) continue;
        fragment_values v =
            frag_of(file, run, s.name, is_new, s.part, s.count, total);
        // What the scanner would claim when lines were lost: the numbers of
        // the run's ends, now and then a little off.
        v.first_line = first + (pick(0, 9) == 0 ? pick(-2, 2) : 0);
        v.last_line = last + (pick(0, 9) == 0 ? pick(-2, 2) : 0);
        if (v.last_line < v.first_line) v.last_line = v.first_line;
        if (pick(0, 9) == 0) {
          v.part = static_cast<std::int16_t>(pick(1, 2));
          v.part_count = 2;
        }
        ring.push_back(v);
      }
      if (pick(0, 9) == 0 && !file.text.empty()) {
        file.text.resize(static_cast<std::size_t>(
            pick(0, static_cast<int>(file.text.size()))));
      }
      files.push_back(file);
    }
    expect_literal_trimming(ring, files, round);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// One fragment met by many later ones in turn: cuts leave the walk on it,
// split-off heads are compared with it again, and each such pair must print
// what reading it from its start prints. Lines hold NULs (the same lines in
// every file, with different bytes after the NUL), Ctrl-Z and more than the
// reader takes at once; menus stand between ish lines; every kind of line
// end.
TEST_F(trim_test,
       agrees_with_the_literal_trimming_when_one_fragment_meets_many) {
  in_each_way([this] { check_one_meeting_many(); });
}

void trim_test::check_one_meeting_many() {
  std::mt19937 random(4242u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const k_eols[] = {"\n", "\r\n", "\r"};
  auto mangle = [&](std::string line, int n, bool noisy) {
    // Some lines hold a NUL in every file, and what follows it differs
    // from file to file: only the text before it counts.
    if (n % 7 == 3) {
      static const char* const k_tails[] = {"", "x", "yz"};
      line.insert(line.size() - 1, std::string(1, '\0') + k_tails[pick(0, 2)]);
    }
    int roll = pick(0, noisy ? 39 : 399);
    std::size_t at =
        static_cast<std::size_t>(pick(1, static_cast<int>(line.size()) - 2));
    if (roll == 0) line = corrupted(line);
    if (roll == 1) line.insert(at, 1, '\x1A');
    if (roll == 2) line.insert(at, 1, '\0');
    if (roll == 3) line = std::string(254, 'x') + line;
    if (roll == 4) line = std::string(253, 'y') + line;
    return line;
  };
  for (int round = 0; round < 300; ++round) {
    const int total = 60;
    const std::vector<std::string> lines =
        ish_file_lines("A.LZH", total, pick(2, 7), 5);
    std::vector<fixture_file> files;
    std::vector<fragment_values> ring;
    auto add = [&](int first, int last, bool noisy, const std::string& eol) {
      // Now and then a second posting in the same log.
      if (files.empty() || pick(0, 2) != 0) {
        files.push_back(
            {path("M" + std::to_string(files.size()) + ".LOG"), ""});
      }
      fixture_file& file = files.back();
      file.other(menu_text(pick(0, 2), eol));
      run_pos run;
      for (int n = first; n <= last; ++n) {
        if (pick(0, 5) == 0) file.other(menu_text(pick(1, 2), eol));
        file.line(&run, n,
                  mangle(lines[static_cast<std::size_t>(n - 1)], n, noisy),
                  eol);
      }
      ring.push_back(frag_of(file, run, "A.LZH", 1, -1, -1, total));
    };
    // The later fragments reach beyond the first one, so that each is cut
    // and the walk stays on the first one for the next.
    const int reach = pick(20, 50);
    add(1, reach, false, k_eols[pick(0, 2)]);
    int later = pick(2, 7);
    for (int k = 0; k < later; ++k) {
      int first = pick(2, reach);
      add(first, pick(first, total), pick(0, 2) == 0, k_eols[pick(0, 2)]);
    }
    if (pick(0, 7) == 0) {
      fixture_file& cut = files[static_cast<std::size_t>(
          pick(0, static_cast<int>(files.size()) - 1))];
      cut.text.resize(
          static_cast<std::size_t>(pick(0, static_cast<int>(cut.text.size()))));
    }
    expect_literal_trimming(ring, files, round);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Long fragments, each more than one read of its file brings, with few
// separators: runs of data lines end at a changed or shortened line, a
// Ctrl-Z, a blank, a menu, a separator, either fragment's last line or a
// buffer's edge, with every kind of line end. Now and then the numbers come
// near the largest line number or wrap past it.
TEST_F(trim_test, agrees_with_the_literal_trimming_on_long_runs) {
  in_each_way([this] { check_long_runs(); });
}

void trim_test::check_long_runs() {
  std::mt19937 random(9001u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const k_eols[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 24; ++round) {
    const int total = 4000;
    const std::vector<std::string> lines =
        ish_file_lines("L.LZH", total, pick(0, 1) == 0 ? 1000 : 333, 11);
    // Lines per thousand received wrongly; none in some rounds.
    const int noise = pick(0, 3);
    std::vector<fixture_file> files;
    std::vector<fragment_values> ring;
    auto add = [&](int first, int last) {
      // Now and then a second posting in the same log.
      if (files.empty() || pick(0, 3) != 0) {
        files.push_back(
            {path("L" + std::to_string(files.size()) + ".LOG"), ""});
      }
      fixture_file& file = files.back();
      const std::string eol = k_eols[pick(0, 2)];
      file.other(menu_text(pick(0, 2), eol));
      run_pos run;
      for (int n = first; n <= last; ++n) {
        std::string line = lines[static_cast<std::size_t>(n - 1)];
        if (pick(0, 999) < noise) {
          switch (pick(0, 4)) {
            case 0:
              line = corrupted(line);
              break;
            case 1:
              line = shortened(line);
              break;
            case 2:
              line.insert(5, 1, '\x1A');
              break;
            case 3:
              line.insert(5, 1, ' ');
              break;
            default:
              file.other(menu_text(pick(1, 2), eol));
              break;
          }
        }
        file.line(&run, n, line, eol);
      }
      file.other(menu_text(pick(0, 2), eol));
      ring.push_back(frag_of(file, run, "L.LZH", 1, -1, -1, total));
    };
    const int reach = pick(1500, 3500);
    add(1, reach);
    for (int k = pick(1, 3); k > 0; --k) {
      const int first = pick(2, reach);
      add(first, pick(first, total));
    }
    if (pick(0, 3) == 0) {
      // Line pick(...) becomes the largest number.
      const std::uint32_t shift =
          static_cast<std::uint32_t>(INT32_MAX) -
          static_cast<std::uint32_t>(pick(total - 2000, total + 2000));
      auto shifted = [shift](std::int32_t n) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + shift);
      };
      for (fragment_values& v : ring) {
        v.first_line = shifted(v.first_line);
        v.last_line = shifted(v.last_line);
      }
    }
    expect_literal_trimming(ring, files, round);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// The pairs that the wide loop tells where they lie, and the lines of one
// log it passes, against the literal reading of the same files from the same
// places.

// A data line of size bytes after first, the rest drawn at random.
std::string random_data(std::mt19937* random, std::size_t size,
                        unsigned char first) {
  std::string line(size, 'x');
  line[0] = static_cast<char>(first);
  for (std::size_t i = 1; i < size; ++i) {
    line[i] = static_cast<char>(0x21 + (*random)() % 0x5C);
  }
  return line;
}

// One ish line or look-alike, without its line end: every class, and the
// shapes on each side of what the wide loop tells.
std::string pair_line(std::mt19937* random) {
  static const unsigned char k_firsts[] = {'A',  '!',  '|', '}', '~', 0xA1,
                                           0xA2, 0xA3, '-', '<', '=', 0x80};
  static const char* const k_templates[] = {
      "--- A.LZH (16/300) ---",
      "--- A.LZH part 1/2 (32/300) ---",
      "--- A.LZH (99999999999/3) ---",
      "--- A.LZH label (",
      "--- A.LZH label",
      "--- A.LZH",
      "---  A.LZH (16/300) ---",
      "--- A.LZH\t(16/300) ---",
      "--- A.LZH  (8/300) ---",
      "<<< A.LZH ( LHA 2.13 archive ) [ 4692 ]",
      "<<< A.LZH part 1/2 ( x ) [ 12 bytes ]",
      "<<< see below",
      "=== <part 2/3> [ 3000 lines] ===",
      "=== <part 0/3> [ 5 x] ===",
      "---",
      "-- More --",
  };
  switch ((*random)() % 8) {
    case 0:
    case 1:
      return k_templates[(*random)() % std::size(k_templates)];
    case 2:
      // Begins like a template and has a data line's size.
      return std::string("---") + random_data(random, 76, 'a');
    default:
      return random_data(random, 78 + (*random)() % 2,
                         (*random)() % 3 == 0
                             ? k_firsts[(*random)() % std::size(k_firsts)]
                             : 'A');
  }
}

// line as one file received it: now and then with Ctrl-Z bytes, a NUL, a
// blank, a tab, a low byte, a changed byte or the line limit passed.
std::string received(std::mt19937* random, std::string line) {
  auto at = [&](std::size_t extra) {
    return static_cast<std::size_t>((*random)() % (line.size() + extra));
  };
  switch ((*random)() % 80) {
    case 0:
    case 1:
    case 2:
      line.insert(at(1), 1, '\x1A');
      break;
    case 3:
      line.insert(at(1), 1, '\x1A');
      line.insert(at(1), 1, '\x1A');
      line.insert(0, 1, '\x1A');
      break;
    case 4:
      line.insert(at(1), 1, '\0');
      break;
    case 5:
      line.insert(at(1), 1, ' ');
      break;
    case 6:
      line.insert(at(1), 1, '\t');
      break;
    case 7:
      if (!line.empty()) line[at(0)] = '\x1B';
      break;
    case 8:
      if (line.size() > 10) line[10] = line[10] == 'Q' ? 'R' : 'Q';
      break;
    case 9:
      line = std::string(254, 'x') + line;
      break;
    case 10:
      line.insert(at(1), 1, '\x1A');
      line.insert(at(1), 1, ' ');
      break;
    default:
      break;
  }
  return line;
}

// Lines that are no ish lines, some told where they lie and some not.
std::string other_line(std::mt19937* random) {
  static const char* const k_others[] = {
      "",
      "Command > F",
      "  (continued)",
      "-- Press RETURN --",
      "a\x1A"
      "b",
      "\x1A",
      "-\x1A--",
      "tab\there",
      "nul\0here",
      "<<",
      "== Files ==",
      "(16/300) ---",
      "label (16/300) ---",
  };
  switch ((*random)() % 6) {
    case 0:
      return std::string(100 + (*random)() % 200, 'y');
    case 1:
      return random_data(random, 77, 'A');
    default: {
      const char* other = k_others[(*random)() % std::size(k_others)];
      // "nul\0here" keeps its NUL.
      return std::strcmp(other, "nul") == 0 ? std::string(other, 8) : other;
    }
  }
}

// Two logs that hold mostly the same lines, and where each shared line's
// run (other lines before it included) begins in each.
struct paired_logs {
  std::string later;
  std::string earlier;
  std::vector<std::size_t> later_starts;
  std::vector<std::size_t> earlier_starts;
};

paired_logs random_paired_logs(std::mt19937* random, std::size_t lines) {
  static const char* const k_eols[] = {"\n", "\r\n", "\r"};
  paired_logs logs;
  auto put = [&](std::string* text, std::vector<std::size_t>* starts,
                 const std::string& line) {
    starts->push_back(text->size());
    while ((*random)() % 7 == 0) {
      *text += other_line(random) + k_eols[(*random)() % 3];
    }
    *text += received(random, line) + k_eols[(*random)() % 3];
  };
  for (std::size_t n = 0; n < lines; ++n) {
    const std::string line = pair_line(random);
    put(&logs.later, &logs.later_starts, line);
    put(&logs.earlier, &logs.earlier_starts, line);
  }
  return logs;
}

// Both logs, later.LOG and earlier.LOG in a test's directory, opened and
// read whole into their buffers.
struct open_logs {
  std::string later_path;
  std::string earlier_path;
  input_file later;
  input_file earlier;
  ~open_logs() {
    close_input(&later);
    close_input(&earlier);
  }
};

// One of the two logs.
enum class log_of_pair { later, earlier };

// Takes pairs wide from later_at and earlier_at and checks every count, flag
// and position against the literal reading; returns the pairs taken.
std::size_t expect_literal_pairs(open_logs* logs, std::size_t later_at,
                                 std::size_t earlier_at, std::size_t most,
                                 bool differ) {
  logs->later.cur = later_at;
  logs->earlier.cur = earlier_at;
  const line_pass::line_pairs taken = line_pass::take_line_pairs_wide(
      &logs->later, &logs->earlier, most, differ);
  std::FILE* b = std::fopen(logs->later_path.c_str(), "rb");
  std::FILE* a = std::fopen(logs->earlier_path.c_str(), "rb");
  EXPECT_NE(b, nullptr);
  EXPECT_NE(a, nullptr);
  if (b == nullptr || a == nullptr) return 0;
  EXPECT_EQ(fseeko(b, static_cast<off_t>(later_at), SEEK_SET), 0);
  EXPECT_EQ(fseeko(a, static_cast<off_t>(earlier_at), SEEK_SET), 0);
  const literal_pairs expected = literal_line_pairs(b, a, taken.pairs);
  std::fclose(b);
  std::fclose(a);
  EXPECT_LE(taken.pairs, most);
  EXPECT_EQ(taken.pairs, expected.pairs);
  EXPECT_EQ(taken.later_marks, expected.later_marks);
  EXPECT_EQ(taken.earlier_marks, expected.earlier_marks);
  EXPECT_EQ(taken.structure, expected.structure);
  EXPECT_EQ(taken.differ, differ || expected.differ);
  EXPECT_EQ(logs->later.buf_pos + static_cast<std::int64_t>(logs->later.cur),
            expected.later_end);
  EXPECT_EQ(
      logs->earlier.buf_pos + static_cast<std::int64_t>(logs->earlier.cur),
      expected.earlier_end);
  return taken.pairs;
}

// Passes ish lines of one log wide from at and checks the count, the marks
// and the position against the literal reading; returns the lines passed.
std::size_t expect_literal_ish_lines(open_logs* logs, log_of_pair which,
                                     std::size_t at, std::size_t most) {
  const bool later = which == log_of_pair::later;
  input_file* file = later ? &logs->later : &logs->earlier;
  const std::string& log = later ? logs->later_path : logs->earlier_path;
  file->cur = at;
  const line_pass::ish_lines passed =
      line_pass::take_ish_lines_wide(file, most);
  // The log read twice side by side: each pair is one line read once.
  std::FILE* one = std::fopen(log.c_str(), "rb");
  std::FILE* other = std::fopen(log.c_str(), "rb");
  EXPECT_NE(one, nullptr);
  EXPECT_NE(other, nullptr);
  if (one == nullptr || other == nullptr) return 0;
  EXPECT_EQ(fseeko(one, static_cast<off_t>(at), SEEK_SET), 0);
  EXPECT_EQ(fseeko(other, static_cast<off_t>(at), SEEK_SET), 0);
  const literal_pairs expected = literal_line_pairs(one, other, passed.lines);
  std::fclose(one);
  std::fclose(other);
  EXPECT_LE(passed.lines, most);
  EXPECT_EQ(passed.lines, expected.pairs);
  EXPECT_EQ(passed.marks, expected.later_marks);
  EXPECT_EQ(file->buf_pos + static_cast<std::int64_t>(file->cur),
            expected.later_end);
  return passed.lines;
}

// Writes both logs into dir and opens them with their whole text buffered.
void open_both(open_logs* logs, const std::string& dir,
               const std::string& later_text, const std::string& earlier_text) {
  logs->later_path = dir + "/later.LOG";
  logs->earlier_path = dir + "/earlier.LOG";
  write_file(logs->later_path, later_text);
  write_file(logs->earlier_path, earlier_text);
  ASSERT_TRUE(open_input(&logs->later, logs->later_path.c_str()) &&
              fill_input(&logs->later));
  ASSERT_TRUE(open_input(&logs->earlier, logs->earlier_path.c_str()) &&
              fill_input(&logs->earlier));
  ASSERT_EQ(logs->later.len, later_text.size());
  ASSERT_EQ(logs->earlier.len, earlier_text.size());
}

// count data lines of size bytes after first, each ended by eol.
std::string data_lines(std::mt19937* random, int count, std::size_t size,
                       unsigned char first, const char* eol) {
  std::string lines;
  for (int n = 0; n < count; ++n)
    lines += random_data(random, size, first) + eol;
  return lines;
}

TEST_F(trim_test, pairs_told_in_place_agree_with_the_literal_reading) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no wide loop here";
  }
  const wide_way way(true);
  std::mt19937 random(2718u);
  int calls = 0;
  int calls_taking = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Less than the first read, so that each log stays buffered whole.
    const paired_logs logs = random_paired_logs(&random, 300);
    open_logs files;
    open_both(&files, dir_, logs.later, logs.earlier);
    if (testing::Test::HasFatalFailure()) return;
    const std::size_t count = logs.later_starts.size();
    for (int call = 0; call < 60; ++call) {
      const std::size_t k = random() % count;
      // Now and then lines that are not the same ones face each other.
      std::size_t j = k;
      if (random() % 8 == 0) j = std::min(count - 1, k + 1 + random() % 2);
      const std::size_t most =
          random() % 4 == 0 ? ~std::size_t{0} : 1 + random() % 40;
      const bool differ = random() % 3 == 0;
      const std::size_t taken = expect_literal_pairs(
          &files, logs.later_starts[k], logs.earlier_starts[j], most, differ);
      ++calls;
      calls_taking += taken != 0;
      expect_literal_ish_lines(&files, log_of_pair::earlier,
                               logs.earlier_starts[j], most);
      if (testing::Test::HasFailure()) return;
    }
  }
  // Most runs take pairs (one ends at the first line not told where it
  // lies); were none taken, this would check nothing.
  EXPECT_GT(calls_taking, calls / 2);
}

// A line of each kind placed so that it begins just before, at or just
// after where lines stop being seen in place, in either file: the pairs
// before it are taken, and it is taken only where it is seen in place.
TEST_F(trim_test, pairs_told_in_place_stop_where_the_buffer_ends) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no wide loop here";
  }
  const wide_way way(true);
  std::mt19937 random(31u);
  const std::string data = random_data(&random, 79, 'D');
  struct edge_case {
    std::string what;
    std::string line;  // with no line end; other lines end in "\n"
    bool counted;      // how many pairs are taken is known
  };
  const edge_case cases[] = {
      {"separator", "--- A.LZH (16/300) ---", true},
      {"labelled separator", "--- A.LZH part 1/2 (32/300) ---", true},
      {"header", "<<< A.LZH ( LHA 2.13 archive ) [ 4692 ]", true},
      {"banner", "=== <part 2/3> [ 3000 lines] ===", true},
      {"Ctrl-Z in a data line", data.substr(0, 30) + '\x1A' + data.substr(30),
       true},
      {"menu before a separator", "Command > F\n--- A.LZH (16/300) ---", true},
      {"a data line of 78 bytes", data.substr(1), false},
      {"a data line", data, false},
  };
  // The lines before it: data lines; each after other lines that are
  // passed over; each with Ctrl-Z bytes. Pairs of the last two span more
  // than a pair of data lines.
  const char* const k_heads[] = {"data lines", "after other lines",
                                 "with Ctrl-Z"};
  for (const edge_case& c : cases) {
    for (int shape = 0; shape < 3; ++shape) {
      for (const bool edge_in_later : {true, false}) {
        for (const char* eol : {"\n", "\r\n", "\r"}) {
          for (int d = -2; d <= 2; ++d) {
            SCOPED_TRACE(
                c.what + (edge_in_later ? " in later" : " in earlier") +
                ", eol " + std::to_string(std::strlen(eol)) + ", offset " +
                std::to_string(d) + ", " + k_heads[shape]);
            std::string head;
            const std::size_t lines = 20;
            for (std::size_t n = 0; n < lines; ++n) {
              std::string line = random_data(&random, 79, 'A');
              if (shape == 1) {
                for (int k = 0; k < 3; ++k) head += std::string(100, 'y') + eol;
              } else if (shape == 2) {
                line.insert(40, 5, '\x1A');
              }
              head += line + eol;
            }
            const std::string with_line = head + c.line + eol;
            // The (last) line begins 256 - d bytes before the end: seen in
            // place when d is 1 or more.
            const std::size_t last = c.line.rfind('\n');
            const std::size_t line_size =
                c.line.size() - (last == std::string::npos ? 0 : last + 1) +
                std::strlen(eol);
            const std::string pad(
                256 + static_cast<std::size_t>(d + 10) - line_size - 11, 'p');
            const std::string near_end = with_line + pad + "\n";
            std::string far_end = with_line;
            for (std::size_t n = 0; n < 10; ++n) far_end += data + eol;
            const std::string later = edge_in_later ? near_end : far_end;
            const std::string earlier = edge_in_later ? far_end : near_end;
            ASSERT_EQ(near_end.size() - with_line.size() + line_size,
                      static_cast<std::size_t>(256 + d));
            open_logs files;
            open_both(&files, dir_, later, earlier);
            if (testing::Test::HasFatalFailure()) return;
            const std::size_t pairs =
                expect_literal_pairs(&files, 0, 0, ~std::size_t{0}, false);
            if (c.counted) {
              EXPECT_EQ(pairs, lines + (d >= 1 ? 1 : 0));
            } else {
              EXPECT_GE(pairs, lines);
            }
            const std::size_t passed = expect_literal_ish_lines(
                &files,
                edge_in_later ? log_of_pair::later : log_of_pair::earlier, 0,
                ~std::size_t{0});
            if (c.counted) {
              EXPECT_EQ(passed, lines + (d >= 1 ? 1 : 0));
            }
            if (testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

// Separators of every length about the 64 bytes that one look at a line
// holds, in both files, between runs of data lines: told as the reader
// tells them, and never looked at past their end.
TEST_F(trim_test, separators_about_64_bytes_long_pair_as_the_reader_reads) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no wide loop here";
  }
  const wide_way way(true);
  std::mt19937 random(64u);
  const auto shaped = [](int shape, std::size_t size) {
    const char* const k_heads[] = {"--- ", "--- ", "--- A.LZH "};
    const char* const k_tails[] = {" (16/300) ---", " (16/300",
                                   " (16/300) ---"};
    const std::string head = k_heads[shape];
    const std::string tail = k_tails[shape];
    std::string middle(size - head.size() - tail.size(), 'N');
    // The third shape's middle is a label after the name.
    if (shape == 2) middle.replace(0, 4, "part");
    return head + middle + tail;
  };
  for (int shape = 0; shape < 3; ++shape) {
    for (std::size_t size = 40; size <= 90; ++size) {
      for (const char* eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE("shape " + std::to_string(shape) + ", size " +
                     std::to_string(size) + ", eol " +
                     std::to_string(std::strlen(eol)));
        std::string log = data_lines(&random, 3, 79, 'A', eol);
        log += shaped(shape, size) + eol;
        log += data_lines(&random, 8, 79, 'B', eol);
        open_logs files;
        open_both(&files, dir_, log, log);
        if (testing::Test::HasFatalFailure()) return;
        expect_literal_pairs(&files, 0, 0, ~std::size_t{0}, false);
        expect_literal_ish_lines(&files, log_of_pair::later, 0,
                                 ~std::size_t{0});
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

// A separator facing another line where both files hold a separator or a
// data line: told as the reader tells them, the marks of each file counted.
TEST_F(trim_test, separators_facing_other_lines_pair_as_the_reader_reads) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no wide loop here";
  }
  const wide_way way(true);
  std::mt19937 random(34u);
  const std::string d = random_data(&random, 79, 'D');
  const std::string labelled = "--- A.LZH part 1/2 (32/300) ---";
  const std::string plain = "--- A.LZH (16/300) ---";
  // 63 bytes before its line end, the most one look holds.
  const std::string longest =
      "--- A.LZH part " + std::string(30, 'x') + " (32/300) ---";
  struct separator_case {
    std::string what;
    std::string later;
    std::string earlier;
  };
  const separator_case cases[] = {
      {"the same", labelled, labelled},
      {"another number", labelled, "--- A.LZH part 1/2 (48/300) ---"},
      {"another label", labelled, "--- A.LZH part 2/2 (32/300) ---"},
      {"plain and labelled", plain, labelled},
      {"a data line in earlier", labelled, d},
      {"a data line in later", d, plain},
      {"a data line of 78 bytes in earlier", plain, d.substr(1)},
      {"63 bytes", longest, longest},
      {"63 bytes and another", longest, plain},
      {"64 bytes", longest + "-", longest + "-"},
      {"64 bytes in earlier", plain, longest + "-"},
      {"a longer line in earlier", plain, plain + std::string(60, '-')},
      {"no numbers", "--- A.LZH (x/300) ---", plain},
      {"no numbers in earlier", plain, "--- A.LZH (16/x) ---"},
      {"two blanks", "---  A.LZH (16/300) ---", plain},
      {"a tab", "--- A.LZH\t(16/300) ---", "--- A.LZH\t(16/300) ---"},
      {"Ctrl-Z after it", plain + "\x1A", plain},
      {"Ctrl-Z in earlier", plain,
       "--- A.LZH (16/\x1A"
       "300) ---"},
      {"a NUL in it", plain, "--- A.LZH (16/300)" + std::string(1, '\0')},
      {"a menu line in earlier", plain, "-- More --"},
      {"a menu line in later", "-- More --", plain},
      {"a menu line before it", "-- More --\n" + plain, plain},
      {"marks but no separator", "---", plain},
      {"one mark, then another byte", "-x- A.LZH (16/300) ---", plain},
      {"two marks, then another byte", plain, "--x A.LZH (16/300) ---"},
      {"a header", "<<< A.LZH ( LHA 2.13 archive ) [ 4692 ]", plain},
      {"a banner in earlier", plain, "=== <part 2/3> [ 3000 lines] ==="},
  };
  for (const separator_case& c : cases) {
    for (const char* eol : {"\n", "\r\n", "\r"}) {
      for (const bool differ : {false, true}) {
        SCOPED_TRACE(c.what + ", eol " + std::to_string(std::strlen(eol)) +
                     (differ ? ", differing" : ""));
        const std::string head = data_lines(&random, 3, 79, 'A', eol);
        const std::string tail = data_lines(&random, 5, 79, 'B', eol);
        open_logs files;
        open_both(&files, dir_, head + c.later + eol + tail,
                  head + c.earlier + eol + tail);
        if (testing::Test::HasFatalFailure()) return;
        // To the end, and to just after the separator's pair.
        for (const std::size_t most : {~std::size_t{0}, std::size_t{4}}) {
          expect_literal_pairs(&files, 0, 0, most, differ);
        }
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

// Data lines with Ctrl-Z bytes in them, which the reader drops, facing a
// line like them in the other file: told as the reader tells them where
// the bytes it keeps make a data line, or another line, or one not told.
TEST_F(trim_test, lines_with_ctrl_z_pair_as_the_reader_reads) {
  if (!line_pass::wide_pass_supported()) {
    GTEST_SKIP() << "no wide loop here";
  }
  const wide_way way(true);
  std::mt19937 random(26u);
  const std::string d = random_data(&random, 79, 'D');
  const std::string z(1, '\x1A');
  // d with Ctrl-Z bytes before each of the positions given.
  const auto with_z = [&](std::string line, std::vector<std::size_t> at) {
    std::sort(at.rbegin(), at.rend());
    for (const std::size_t n : at) line.insert(n, z);
    return line;
  };
  std::string other_byte = d;
  other_byte[40] = d[40] == 'Q' ? 'R' : 'Q';
  const std::vector<std::size_t> sixteen = {0,  5,  10, 15, 20, 25, 30, 35,
                                            40, 45, 50, 55, 60, 65, 70, 79};
  std::vector<std::size_t> seventeen = sixteen;
  seventeen.push_back(77);
  // A template of a data line's size that needs no blank.
  const std::string banner =
      "===<" + std::string(30, 'a') + "1/2>[5" + std::string(35, 'x') + "]===";
  struct ctrl_z_case {
    std::string what;
    std::string later;
    std::string earlier;
  };
  const ctrl_z_case cases[] = {
      {"one in later", with_z(d, {30}), d},
      {"one in earlier", d, with_z(d, {30})},
      {"in both, elsewhere", with_z(d, {1, 2}), with_z(d, {78})},
      {"the same bytes in both", with_z(d, {0, 44}), with_z(d, {0, 44})},
      {"first and last", with_z(d, {0, 79}), d},
      {"a byte kept is another", with_z(d, {12}), other_byte},
      {"both, a byte kept is another", with_z(d, {12}),
       with_z(other_byte, {3})},
      {"sixteen: the line end at 95", with_z(d, sixteen), d},
      {"seventeen: the line end at 96", with_z(d, seventeen), d},
      {"seventeen in earlier", d, with_z(d, seventeen)},
      {"78 bytes kept", with_z(d.substr(1), {7}), d.substr(1)},
      {"77 bytes kept", with_z(d.substr(2), {7}), d.substr(2)},
      {"80 bytes kept", with_z(d + "E", {7}), d + "E"},
      {"78 kept of a shorter one in earlier", d.substr(1), with_z(d, {9})},
      {"a template's start kept", with_z("---" + d.substr(3), {2}),
       "---" + d.substr(3)},
      {"a template's start kept, 78 bytes", with_z("<<<" + d.substr(4), {1, 2}),
       "<<<" + d.substr(4)},
      {"a banner without blanks, 79 bytes kept", with_z(banner, {1}), banner},
      {"two marks kept", with_z("--" + d.substr(2), {1}), "--" + d.substr(2)},
      {"0xA1 first, 79 kept", with_z("\xA1" + d.substr(1), {5}),
       "\xA1" + d.substr(1)},
      {"0xA1 first, 78 kept", with_z("\xA1" + d.substr(2), {5}),
       "\xA1" + d.substr(2)},
      {"0x80 first", with_z("\x80" + d.substr(1), {5}), "\x80" + d.substr(1)},
      {"a blank too", with_z(d.substr(0, 20) + " " + d.substr(21), {5}), d},
      {"a blank past 64 bytes",
       with_z(d.substr(0, 70) + " " + d.substr(71), {5}), d},
      {"a tab too", with_z(d.substr(0, 20) + "\t" + d.substr(21), {70}), d},
      {"an escape too", with_z(d.substr(0, 70) + "\x1B" + d.substr(71), {5}),
       d},
      {"a NUL too",
       with_z(d.substr(0, 50) + std::string(1, '\0') + d.substr(51), {5}), d},
      {"a short other line", with_z("Command > F", {3}), "Command > F"},
      {"Ctrl-Z alone", z, z},
      {"80 bytes kept, Ctrl-Z after it",
       with_z(d + "E", {7}) + "\n" + with_z(d, {0, 1}), d + "E\n" + d},
      {"a line with Ctrl-Z after it", with_z(d, {30}) + "\n" + with_z(d, {0}),
       d + "\n" + d},
      {"other lines after 64 bytes", with_z(std::string(70, 'y'), {3}),
       std::string(70, 'y')},
  };
  for (const ctrl_z_case& c : cases) {
    for (const char* eol : {"\n", "\r\n", "\r"}) {
      for (const bool differ : {false, true}) {
        SCOPED_TRACE(c.what + ", eol " + std::to_string(std::strlen(eol)) +
                     (differ ? ", differing" : ""));
        const std::string head = data_lines(&random, 3, 79, 'A', eol);
        const std::string tail = data_lines(&random, 5, 78, 'B', eol);
        open_logs files;
        open_both(&files, dir_, head + c.later + eol + tail,
                  head + c.earlier + eol + tail);
        if (testing::Test::HasFatalFailure()) return;
        expect_literal_pairs(&files, 0, 0, ~std::size_t{0}, differ);
        expect_literal_ish_lines(&files, log_of_pair::later, 0,
                                 ~std::size_t{0});
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
