// Fragment collection: which files are scanned, with which name filter, and
// what their fragments add to the ring; files that cannot be read are fatal.

#include "analysis/collection.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "support/ish_text.h"
#include "support/literal_analysis.h"
#include "support/literal_passes.h"
#include "support/velkor_run.h"

namespace {

// What the ring holds of one fragment.
struct ring_entry {
  std::string path;
  int is_new = 0;
  std::string name;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;

  bool operator==(const ring_entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ring_entry& e) {
  return out << "{" << e.path << " new " << e.is_new << " " << e.name << " "
             << e.first_line << ".." << e.last_line << "}";
}

using ring = std::vector<ring_entry>;

ring ring_now() {
  ring entries;
  if (frag_head == nullptr) return entries;
  fragment* f = frag_head;
  do {
    entries.push_back({f->fr_path, f->fr_is_new, f->fr_name, f->fr_first_line,
                       f->fr_last_line});
    f = f->fr_next;
  } while (f != frag_head);
  return entries;
}

void empty_ring() {
  while (frag_head != nullptr) free_fragment(frag_head);
  reset_kept_files();
}

// Runs each test in a fresh current directory with an empty ring, and counts
// the files opened and the directory searches from zero. (The scratch
// helpers of velkor_run.h, since they and temp_dir.h cannot be linked into
// one test.)
class collection_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    dir_ = make_scratch_dir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    empty_ring();
    reset_faults();
  }
  void TearDown() override {
    empty_ring();
    reset_faults();
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    if (HasFailure()) {
      std::fprintf(stderr, "test directory kept: %s\n", dir_.c_str());
    } else {
      remove_tree(dir_);
    }
  }

  std::string dir_;
  std::string old_cwd_;

  // Scans the logs as the command line would, then the leftovers; returns
  // the progress marks.
  std::string collect(const std::vector<std::string>& logs) {
    ::testing::internal::CaptureStdout();
    for (const std::string& log : logs) scan_file(log.c_str(), 1, "");
    scan_leftovers();
    flush_console();
    return ::testing::internal::GetCapturedStdout();
  }
};

std::string dots(std::size_t n) { return std::string(n, '.'); }

std::size_t separators_in(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, 4, "--- ") == 0) ++n;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}

// The lines of a file of 900 lines named name.
std::vector<std::string> file_of(const std::string& name) {
  return ish_file_lines(name, 900);
}

// Lines from..to of name's file, as a leftover temporary file holds them.
std::string piece(const std::string& name, int from, int to) {
  return ish_range(file_of(name), from, to);
}

// The same lines inside a log, between menus.
std::string log_piece(const std::string& name, int from, int to) {
  return menu_text(3, "\r\n") + ish_range(file_of(name), from, to, "\r\n") +
         menu_text(2, "\r\n");
}

const std::string k_a = "A.LZH";
const std::string k_b = "B.LZH";

TEST_F(collection_test, leftovers_of_the_name_are_appended_as_not_new) {
  write_file("L.LOG", log_piece(k_a, 581, 900));
  write_file("A.%00", piece(k_a, 1, 300));
  write_file("A.%01", piece(k_a, 290, 600));
  std::string marks = collect({"L.LOG"});
  EXPECT_EQ(ring_now(), (ring{{"L.LOG", 1, k_a, 581, 900},
                              {"A.%00", 0, k_a, 1, 300},
                              {"A.%01", 0, k_a, 290, 600}}));
  EXPECT_EQ(marks, dots(separators_in(log_piece(k_a, 581, 900)) +
                        separators_in(piece(k_a, 1, 300)) +
                        separators_in(piece(k_a, 290, 600))));
  EXPECT_EQ(fault_calls(fault_op::open), 3);
}

// The same files in a whole run: both leftovers take part in A.ISH and are
// consumed.
TEST_F(collection_test, leftovers_take_part_in_a_whole_run) {
  write_file("L.LOG", log_piece(k_a, 581, 900));
  write_file("A.%00", piece(k_a, 1, 300));
  write_file("A.%01", piece(k_a, 290, 600));
  run_result run = run_velkor(dir_, {"L"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("\nExtract to A.ISH\n")) << run.out;
  std::map<std::string, std::string> expected{
      {"L.LOG", log_piece(k_a, 581, 900)}, {"A.ISH", piece(k_a, 1, 900)}};
  EXPECT_EQ(read_dir_files(dir_), expected);
}

// Every leftover is scanned, whatever its name; one that gave nothing is
// scanned again at the next fragment, also at those that leftovers added.
TEST_F(collection_test, every_leftover_is_scanned_with_the_fragments_name) {
  write_file("L.LOG", log_piece(k_a, 1, 400));
  write_file("B.%00", piece(k_b, 1, 40));
  write_file("C.%00", piece(k_a, 380, 900));
  write_file("D.%00", piece("a.lzh", 380, 900));  // letter case counts
  std::string marks = collect({"L.LOG"});
  EXPECT_EQ(ring_now(),
            (ring{{"L.LOG", 1, k_a, 1, 400}, {"C.%00", 0, k_a, 380, 900}}));
  // B.%00 and D.%00 are scanned at both fragments, C.%00 once.
  std::size_t b = separators_in(piece(k_b, 1, 40));
  std::size_t c = separators_in(piece(k_a, 380, 900));
  std::size_t log = separators_in(log_piece(k_a, 1, 400));
  EXPECT_EQ(marks, dots(log + b + c + c + b + c));
  // The directory does not change during the walk: each leftover is read
  // once and its rescans are replayed.
  EXPECT_EQ(fault_calls(fault_op::open), 1 + 3);
}

TEST_F(collection_test, extension_after_the_percent_must_read_as_a_number) {
  write_file("L.LOG", log_piece(k_a, 1, 400));
  for (const char* name :
       {"X.%", "X.%7", "X.%42", "X.%-4", "X.%A1", "X.%1A", "X.%-"}) {
    write_file(name, piece(k_a, 380, 500));
  }
  collect({"L.LOG"});
  // In the order of the search, strcmp order.
  EXPECT_EQ(ring_now(), (ring{{"L.LOG", 1, k_a, 1, 400},
                              {"X.%", 0, k_a, 380, 500},
                              {"X.%-4", 0, k_a, 380, 500},
                              {"X.%42", 0, k_a, 380, 500},
                              {"X.%7", 0, k_a, 380, 500}}));
  EXPECT_EQ(fault_calls(fault_op::open), 1 + 4);
}

// Opening a directory would succeed and reading it fail, which is fatal: the
// run ends normally only when the directory is passed over.
TEST_F(collection_test, directories_are_passed_over) {
  write_file("L.LOG", log_piece(k_a, 1, 400));
  write_file("A.%00", piece(k_a, 380, 900));
  ASSERT_EQ(mkdir("Y.%01", 0777), 0);
  write_file("Y.%01/inside", piece(k_a, 1, 900));
  ASSERT_EQ(mkdir("real", 0777), 0);
  ASSERT_EQ(symlink("real", "Z.%02"), 0);
  run_result run = run_velkor(dir_, {"L"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> expected{{"L.LOG", log_piece(k_a, 1, 400)},
                                              {"A.ISH", piece(k_a, 1, 900)}};
  EXPECT_EQ(read_dir_files(dir_), expected);
  struct stat info {};
  EXPECT_EQ(stat("Y.%01/inside", &info), 0);
  EXPECT_EQ(lstat("Z.%02", &info), 0);
}

// A drive and directory in the announced name are not used for the search,
// and the whole name is the filter.
TEST_F(collection_test,
       announced_path_is_searched_for_in_the_current_directory) {
  const std::string announced = "B:\\TMP\\A.LZH";
  write_file("L.LOG", log_piece(announced, 1, 400));
  write_file("A.%00", piece(announced, 380, 900));
  write_file("A.%01", piece(k_a, 380, 900));
  collect({"L.LOG"});
  EXPECT_EQ(ring_now(), (ring{{"L.LOG", 1, announced, 1, 400},
                              {"A.%00", 0, announced, 380, 900}}));
}

// Once a leftover gave fragments it counts as scanned for every name.
TEST_F(collection_test, leftover_with_two_names_gives_the_first_reached_name) {
  // B's piece ends with a separator line, so that B's fragment does not take
  // A's first data lines.
  const std::string both = piece(k_b, 1, 288) + piece(k_a, 380, 900);
  struct order_case {
    std::string first;
    std::string second;
  };
  for (const order_case& c : {order_case{k_a, k_b}, order_case{k_b, k_a}}) {
    SCOPED_TRACE(c.first);
    empty_ring();
    write_file("L.LOG",
               log_piece(c.first, 1, 400) + log_piece(c.second, 1, 400));
    write_file("M.%00", both);
    collect({"L.LOG"});
    ring leftover = c.first == k_a ? ring{{"M.%00", 0, k_a, 380, 900}}
                                   : ring{{"M.%00", 0, k_b, 1, 288}};
    ring expected{{"L.LOG", 1, c.first, 1, 400},
                  {"L.LOG", 1, c.second, 1, 400}};
    expected.insert(expected.end(), leftover.begin(), leftover.end());
    EXPECT_EQ(ring_now(), expected);
  }
}

TEST_F(collection_test, leftover_that_gave_nothing_is_scanned_again) {
  write_file("L.LOG", log_piece(k_a, 1, 400) + log_piece(k_b, 1, 400));
  write_file("M.%00", piece(k_b, 380, 900));
  write_file("N.%00", piece("C.LZH", 1, 900));
  collect({"L.LOG"});
  EXPECT_EQ(ring_now(), (ring{{"L.LOG", 1, k_a, 1, 400},
                              {"L.LOG", 1, k_b, 1, 400},
                              {"M.%00", 0, k_b, 380, 900}}));
  // M.%00 at A (nothing) and at B (kept); N.%00 at all three fragments;
  // each is read once, its rescans replayed.
  EXPECT_EQ(fault_calls(fault_op::open), 1 + 2);
}

// The test for leftovers scanned already looks only at fragments that came
// from leftovers.
TEST_F(collection_test, temporary_file_named_as_a_log_is_scanned_twice) {
  write_file("A.%00", piece(k_a, 1, 400));
  std::string marks = collect({"A.%00"});
  EXPECT_EQ(ring_now(),
            (ring{{"A.%00", 1, k_a, 1, 400}, {"A.%00", 0, k_a, 1, 400}}));
  EXPECT_EQ(marks, dots(2 * separators_in(piece(k_a, 1, 400))));

  run_result run = run_velkor(dir_, {"A.%00"});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "Scan" + dots(2 * separators_in(piece(k_a, 1, 400))));
}

TEST_F(collection_test, no_fragment_after_the_logs_means_no_search) {
  write_file("L.LOG", menu_text(6));
  write_file("A.%00", piece(k_a, 1, 400));
  collect({"L.LOG"});
  EXPECT_EQ(ring_now(), ring{});
  EXPECT_EQ(fault_calls(fault_op::list), 0);
  EXPECT_EQ(fault_calls(fault_op::open), 1);

  // One search serves every fragment visited, those added by the walk
  // included.
  write_file("L.LOG", log_piece(k_a, 1, 400) + log_piece(k_b, 1, 400));
  collect({"L.LOG"});
  EXPECT_EQ(ring_now().size(), 3u);
  EXPECT_EQ(fault_calls(fault_op::list), 1);
}

// Lines 2..total of name's file all separators: a mark each, and a
// fragment of name.
std::string separators_of(const std::string& name, int total) {
  return ish_range(ish_file_lines(name, total, 1), 1, total);
}

// A walk's leftovers and the names of the ring it starts from, one
// fragment of a log each.
struct marks_case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  std::vector<std::string> ring_names;
  std::size_t at_least;  // bytes the walk writes, so that it is the case
};

std::vector<marks_case> marks_cases() {
  std::vector<marks_case> cases;
  // Q.%00 never gives: its 70000 marks come at every fragment.
  cases.push_back({"a file's marks larger than a buffer of them",
                   {{"B.%00", piece(k_b, 1, 300)},
                    {"Q.%00", separators_of("Q.LZH", 70001)}},
                   {"X.LZH", "Y.LZH", k_b, "Z.LZH"},
                   4 * 70000});
  // 150 files, in three blocks of noisy files, 600 marks each; some give at
  // the fragments of their names, one of them at the last fragment.
  marks_case many{"many files' marks in every round", {}, {}, 9 * 80000};
  for (int k = 0; k < 150; ++k) {
    const std::string name = "F" + std::to_string(k) + ".LZH";
    many.files.push_back(
        {"F" + std::to_string(1000 + k) + ".%00", separators_of(name, 601)});
  }
  for (int k : {0, 7, 70, 71, 149}) {
    many.ring_names.push_back("G" + std::to_string(k) + ".LZH");
    many.ring_names.push_back("F" + std::to_string(k) + ".LZH");
  }
  cases.push_back(many);
  // Three marks a round, over thousands of fragments that no file holds.
  marks_case quiet{
      "a few marks in many rounds",
      {{"A.%00", piece(k_a, 1, 40)}, {"N.%00", separators_of("N.LZH", 4)}},
      {},
      3 * 5000};
  for (int k = 0; k < 6000; ++k) {
    quiet.ring_names.push_back(k == 3000 ? k_a : "R" + std::to_string(k));
  }
  cases.push_back(quiet);
  return cases;
}

// What one walk wrote, and what it left.
struct walk_seen {
  std::string out;
  std::string copy;  // what a capture around the walk got
  std::vector<fragment_values> ring;
  std::vector<bool> kept;
};

// walk over a ring of c's names, between text that standard output
// buffers; with capture, standard output is copied meanwhile.
walk_seen see_walk(void (*walk)(), const marks_case& c, bool capture) {
  std::vector<fragment_values> values;
  for (const std::string& name : c.ring_names) {
    fragment_values v;
    v.path = "L.LOG";
    v.name = name;
    values.push_back(v);
  }
  build_ring(values);
  reset_kept_files();
  walk_seen seen;
  ::testing::internal::CaptureStdout();
  out_text("Scan");
  if (capture) out_capture_begin(&seen.copy);
  walk();
  if (capture) out_capture_end();
  out_char('\n');
  flush_console();
  seen.out = ::testing::internal::GetCapturedStdout();
  seen.ring = ring_values();
  for (const auto& file : c.files)
    seen.kept.push_back(is_kept(file.first.c_str()));
  return seen;
}

// What rescans write, in rounds larger than stdout's buffer, in many small
// rounds, with and without a capture around the walk: the literal walk's
// bytes in its order.
TEST_F(collection_test, every_round_writes_what_the_literal_walk_writes) {
  for (const marks_case& c : marks_cases()) {
    SCOPED_TRACE(c.what);
    for (const auto& file : c.files) write_file(file.first, file.second);
    const walk_seen literal = see_walk(literal_scan_leftovers, c, false);
    ASSERT_GE(literal.out.size(), c.at_least);
    for (bool capture : {false, true}) {
      SCOPED_TRACE(capture ? "captured" : "not captured");
      const walk_seen fast = see_walk(scan_leftovers, c, capture);
      EXPECT_EQ(fast.out.size(), literal.out.size());
      EXPECT_TRUE(fast.out == literal.out);
      EXPECT_EQ(fast.ring, literal.ring);
      EXPECT_EQ(fast.kept, literal.kept);
      const std::string written =
          literal.out.substr(4, literal.out.size() - 5);  // "Scan", "\n"
      EXPECT_TRUE(fast.copy == (capture ? written : ""));
    }
    for (const auto& file : c.files) std::remove(file.first.c_str());
  }
}

// A file that cannot be opened, or a read, position query or position
// setting that fails while a file is scanned, ends the run; a read error is
// not taken for the end of the file.
struct fatal_case {
  const char* what;
  bool big_log;  // larger than the input buffer, so reads go on mid-scan
  fault_op op;
  long k;
  const char* path;
};

void arm_fault(void* context) {
  const auto* c = static_cast<const fatal_case*>(context);
  set_fault(c->op, c->k);
}

// Lines 1 to 400 of A.LZH, or its whole file twice; both with the leftover
// make A.ISH.
std::string small_log() { return log_piece(k_a, 1, 400); }
std::string big_log() {
  return log_piece(k_a, 1, 900) + log_piece(k_a, 1, 900);
}
std::string leftover_piece() { return piece(k_a, 380, 900); }

TEST(collection_fatal, unreadable_files_end_the_run) {
  ASSERT_GT(big_log().size(), 2 * 65536u);
  ASSERT_LT(small_log().size(), 65536u);
  ASSERT_LT(leftover_piece().size(), 65536u);
  // Reads of the small log: its bytes, the end seen while following the
  // fragment, the end seen by the next search; then the leftover's.
  const fatal_case cases[] = {
      {"log cannot be opened", false, fault_op::open, 1, "L.LOG"},
      {"leftover cannot be opened", false, fault_op::open, 2, "A.%00"},
      {"first read of the log", false, fault_op::read, 1, "L.LOG"},
      {"read in the middle of the log", true, fault_op::read, 2, "L.LOG"},
      {"read at the end of the log", false, fault_op::read, 2, "L.LOG"},
      {"read at the end of the leftover", false, fault_op::read, 5, "A.%00"},
      {"position query", false, fault_op::tell, 1, "L.LOG"},
      {"position query in a fragment", false, fault_op::tell, 5, "L.LOG"},
      {"position setting", false, fault_op::seek, 1, "L.LOG"},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = make_scratch_dir();
    const std::string log = c.big_log ? big_log() : small_log();
    write_file(dir + "/L.LOG", log);
    write_file(dir + "/A.%00", leftover_piece());
    run_result run =
        run_in_child(dir, {"L"}, arm_fault, const_cast<fatal_case*>(&c));
    EXPECT_EQ(run.status, 1);
    const std::string message =
        std::string("\nCan't open input file (") + c.path + ")\n";
    EXPECT_TRUE(run.err.ends_with(message)) << run.err;
    EXPECT_TRUE(run.out.starts_with("Scan")) << run.out;
    EXPECT_EQ(run.out.find('\n'), std::string::npos) << run.out;
    std::map<std::string, std::string> untouched{{"L.LOG", log},
                                                 {"A.%00", leftover_piece()}};
    EXPECT_EQ(read_dir_files(dir), untouched);
    remove_tree(dir);
  }
}

// Without a fault the same files give A.ISH, so each fault above was what
// ended the run.
TEST(collection_fatal, the_same_files_salvage_without_a_fault) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    std::string dir = make_scratch_dir();
    write_file(dir + "/L.LOG", big ? big_log() : small_log());
    write_file(dir + "/A.%00", leftover_piece());
    run_result run = run_in_child(dir, {"L"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_dir_files(dir).count("A.ISH"), 1u);
    remove_tree(dir);
  }
}

}  // namespace
