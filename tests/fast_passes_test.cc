// The fast grouping, leftover search and naming against their literal
// versions: random rings full of ties for grouping, random directories for
// the leftover search and the names, and whole runs over generated logs and
// leftovers, where stdout, stderr, the status and every file left behind
// must be the same.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/group.h"
#include "analysis/kept_files.h"
#include "extract/extract.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/dir_index.h"
#include "platform/dir_search.h"
#include "platform/fault.h"
#include "platform/output_file.h"
#include "support/ish_text.h"
#include "support/literal_analysis.h"
#include "support/literal_passes.h"
#include "support/temp_dir.h"
#include "support/velkor_run.h"

namespace {

constexpr std::int32_t k_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();

struct dice {
  std::mt19937 random;
  int pick(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  }
  bool one_in(int n) { return pick(1, n) == 1; }
};

// ---- Grouping ----------------------------------------------------------

class fast_group_test : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_ring();
    reset_kept_files();
  }
  void TearDown() override {
    clear_ring();
    reset_kept_files();
  }
};

// Line numbers near the ends of the 32-bit range and part numbers near the
// ends of the 16-bit range, where "+ 1" wraps.
struct number_range {
  std::int32_t line_base;
  std::int16_t part_base;
};

fragment_values random_piece(dice* d, const number_range& range, int names,
                             int lines) {
  static const char* const k_names[] = {"A", "B", "a"};
  static const char* const k_paths[] = {"1", "2", "T.%00", "T.%01"};
  fragment_values v;
  v.name = k_names[d->pick(0, names - 1)];
  v.part_count = static_cast<std::int16_t>(d->pick(-1, 1));
  v.part = static_cast<std::int16_t>(range.part_base + d->pick(-1, 2));
  auto line = [&](int k) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(range.line_base) +
        static_cast<std::uint32_t>(k));
  };
  v.first_line = line(d->pick(-2, lines));
  v.last_line =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(v.first_line) +
                                static_cast<std::uint32_t>(d->pick(-1, 4)));
  v.total_lines = d->one_in(2) ? v.last_line : line(d->pick(0, lines + 3));
  int path = d->pick(0, 3);
  v.path = k_paths[path];
  v.is_new = static_cast<std::int16_t>(path < 2 ? 1 : 0);
  return v;
}

TEST_F(fast_group_test, agrees_with_the_literal_grouping_on_random_rings) {
  dice d{std::mt19937(777u)};
  const number_range ranges[] = {
      {1, 0}, {k_max - 3, 32766}, {k_min, -32768}, {-2, 1}};
  struct shape {
    int rounds;
    int max_size;
    int names;
    int lines;
  };
  // Small rings, then big segments of one name with many level fragments.
  const shape shapes[] = {
      {3000, 14, 3, 8}, {300, 120, 1, 6}, {20, 1500, 2, 12}};
  const char* const k_paths[] = {"1", "2", "T.%00", "T.%01"};
  for (const shape& s : shapes) {
    for (int round = 0; round < s.rounds; ++round) {
      const number_range& range = ranges[d.pick(0, 3)];
      std::vector<fragment_values> ring;
      int size = d.pick(1, s.max_size);
      for (int k = 0; k < size; ++k) {
        fragment_values v = random_piece(&d, range, s.names, s.lines);
        v.start_pos = k;  // tells level fragments apart
        ring.push_back(v);
      }
      ring[0].is_new = 1;
      build_ring(ring);
      literal_sort_fragments();
      std::vector<fragment_values> sorted = ring_values();

      reset_kept_files();
      literal_group_fragments();
      std::vector<fragment_values> expected = ring_values();
      std::vector<bool> expected_kept;
      for (const char* path : k_paths) expected_kept.push_back(is_kept(path));

      build_ring(sorted);
      reset_kept_files();
      group_fragments();
      ASSERT_EQ(ring_values(), expected)
          << "size " << size << " round " << round;
      for (std::size_t i = 0; i < std::size(k_paths); ++i) {
        ASSERT_EQ(is_kept(k_paths[i]), expected_kept[i]) << "round " << round;
      }
    }
  }
}

TEST_F(fast_group_test, an_unsorted_or_grouped_ring_is_chained_literally) {
  dice d{std::mt19937(4u)};
  const char* const k_paths[] = {"1", "2", "T.%00", "T.%01"};
  for (int round = 0; round < 2000; ++round) {
    std::vector<fragment_values> ring;
    int size = d.pick(1, 10);
    for (int k = 0; k < size; ++k) {
      fragment_values v = random_piece(&d, number_range{1, 0}, 2, 6);
      v.start_pos = k;
      if (d.one_in(8)) v.group = d.pick(1, 2);
      ring.push_back(v);
    }
    ring[0].is_new = 1;
    build_ring(ring);
    reset_kept_files();
    literal_group_fragments();
    std::vector<fragment_values> expected = ring_values();
    std::vector<bool> expected_kept;
    for (const char* path : k_paths) expected_kept.push_back(is_kept(path));

    build_ring(ring);
    reset_kept_files();
    group_fragments();
    ASSERT_EQ(ring_values(), expected) << "round " << round;
    for (std::size_t i = 0; i < std::size(k_paths); ++i) {
      ASSERT_EQ(is_kept(k_paths[i]), expected_kept[i]) << "round " << round;
    }
  }
}

// ---- Leftover search ---------------------------------------------------

class fast_leftover_test : public temp_dir_test {
 protected:
  void TearDown() override {
    clear_ring();
    reset_kept_files();
    temp_dir_test::TearDown();
  }
};

// A leftover file of random make: fragments of some names (whole files or
// parts, with separators or without), junk lines that make the scanner
// write "*", or nothing at all.
std::string leftover_text(dice* d, const std::vector<std::string>& names) {
  std::string text;
  int pieces = d->pick(0, 3);
  for (int k = 0; k < pieces; ++k) {
    const std::string& name = names[static_cast<std::size_t>(
        d->pick(0, static_cast<int>(names.size()) - 1))];
    int roll = d->pick(0, 9);
    if (roll < 2) {
      text += menu_text(d->pick(1, 40));
      continue;
    }
    // Without a separator, a fragment's scan writes no mark.
    int every = roll < 4 ? 1000 : d->pick(3, 8);
    std::vector<std::string> lines =
        roll < 7 ? ish_file_lines(name, d->pick(3, 20), every, 5)
                 : ish_part_lines(name, 1, 2, d->pick(3, 20), true, every, 5);
    int total = static_cast<int>(lines.size());
    int first = d->pick(1, total);
    text += ish_range(lines, first, d->pick(first, total));
    if (d->one_in(3)) text += menu_text(d->pick(1, 3));
  }
  return text;
}

std::string capture_stdout(void (*pass)()) {
  testing::internal::CaptureStdout();
  pass();
  flush_console();
  return testing::internal::GetCapturedStdout();
}

// What one walk over the leftovers left: its output, the ring, and which
// entries it marked to be kept.
struct walk_result {
  std::string out;
  std::vector<fragment_values> ring;
  std::vector<bool> kept;
};

// Runs walk on a ring built from values, the fault counts reset first.
walk_result run_walk(void (*walk)(), const std::vector<fragment_values>& values,
                     const std::vector<std::string>& entry_names) {
  build_ring(values);
  reset_kept_files();
  reset_faults();
  walk_result r;
  r.out = capture_stdout(walk);
  r.ring = ring_values();
  for (const std::string& e : entry_names) r.kept.push_back(is_kept(e.c_str()));
  return r;
}

// Compares the fast walk's result with the literal one's.
void expect_same_walk(const walk_result& fast, const walk_result& literal,
                      const std::vector<std::string>& entry_names) {
  EXPECT_EQ(fast.out, literal.out);
  EXPECT_EQ(fast.ring, literal.ring);
  for (std::size_t i = 0; i < entry_names.size(); ++i) {
    EXPECT_EQ(fast.kept[i], literal.kept[i]) << entry_names[i];
  }
}

TEST_F(fast_leftover_test, agrees_with_the_literal_walk) {
  dice d{std::mt19937(2024u)};
  const std::vector<std::string> names = {"A.LZH", "B.LZH", "C.LZH",
                                          "SUB\\D.LZH", "a.lzh"};
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string dir = "r" + std::to_string(round);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int files = d.pick(0, 8);
    std::vector<std::string> entry_names;
    for (int k = 0; k < files; ++k) {
      static const char* const k_exts[] = {".%00", ".%1",  ".%",  ".%-4",
                                           ".%A1", ".%07", ".%99"};
      std::string entry =
          std::string(1, static_cast<char>('K' + k)) + k_exts[d.pick(0, 6)];
      if (d.one_in(12)) {
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        continue;
      }
      write_file(entry, leftover_text(&d, names));
      entry_names.push_back(entry);
    }
    std::vector<fragment_values> ring;
    int size = d.pick(1, 6);
    for (int k = 0; k < size; ++k) {
      fragment_values v;
      v.name = names[static_cast<std::size_t>(d.pick(0, 4))];
      v.path = "LOG";
      v.first_line = k;
      // Now and then a fragment that an earlier scan took from a leftover.
      if (!entry_names.empty() && d.one_in(6)) {
        v.is_new = 0;
        v.path = entry_names[static_cast<std::size_t>(
            d.pick(0, static_cast<int>(entry_names.size()) - 1))];
      }
      ring.push_back(v);
    }

    const walk_result literal =
        run_walk(literal_scan_leftovers, ring, entry_names);
    const walk_result fast = run_walk(scan_leftovers, ring, entry_names);
    long opens = fault_calls(fault_op::open);
    expect_same_walk(fast, literal, entry_names);
    // One scan per leftover file at most.
    EXPECT_LE(opens, static_cast<long>(entry_names.size()));
    ASSERT_EQ(chdir(".."), 0);
    if (HasFailure()) return;
  }
}

// Many leftovers, most of them rescanned at many fragments before they give
// theirs, so that what the rounds write is kept in several pieces.
TEST_F(fast_leftover_test, agrees_with_the_literal_walk_over_many_files) {
  dice d{std::mt19937(8u)};
  std::vector<std::string> names;
  for (int k = 0; k < 200; ++k)
    names.push_back("N" + std::to_string(k) + ".LZH");
  std::vector<std::string> entry_names;
  for (int k = 0; k < 300; ++k) {
    std::string entry = "E" + std::to_string(1000 + k) + ".%00";
    write_file(entry, leftover_text(&d, names));
    entry_names.push_back(entry);
  }
  std::vector<fragment_values> ring;
  for (int k = 0; k < 80; ++k) {
    fragment_values v;
    v.name = names[static_cast<std::size_t>(d.pick(0, 199))];
    v.path = "LOG";
    ring.push_back(v);
  }
  const walk_result literal =
      run_walk(literal_scan_leftovers, ring, entry_names);
  const walk_result fast = run_walk(scan_leftovers, ring, entry_names);
  EXPECT_GT(literal.out.size(), 20000u);  // rescans wrote a lot
  expect_same_walk(fast, literal, entry_names);
}

// Many rounds in which no leftover gives fragments, each writing the marks
// of the noisy ones, before one that does: what they write is far more
// than one batch of marks.
TEST_F(fast_leftover_test, long_quiet_stretches_write_every_mark) {
  std::vector<std::string> entry_names;
  for (int k = 0; k < 12; ++k) {
    std::string entry = "E" + std::to_string(1000 + k) + ".%00";
    // A separator every other line: a mark each, at every rescan.
    const std::string name = "W" + std::to_string(k) + ".LZH";
    std::string text =
        menu_text(3) + ish_range(ish_file_lines(name, 60, 2), 1, 60);
    if (k % 5 == 3) text += ish_range(ish_file_lines("Z.LZH", 20, 4), 1, 20);
    write_file(entry, text);
    entry_names.push_back(entry);
  }
  std::vector<fragment_values> ring;
  for (int k = 0; k < 1200; ++k) {
    fragment_values v;
    v.name = k % 400 == 399 ? "Z.LZH" : "Q" + std::to_string(k) + ".LZH";
    v.path = "LOG";
    ring.push_back(v);
  }
  const walk_result literal =
      run_walk(literal_scan_leftovers, ring, entry_names);
  const walk_result fast = run_walk(scan_leftovers, ring, entry_names);
  EXPECT_GT(literal.out.size(), 300000u);
  expect_same_walk(fast, literal, entry_names);
}

TEST_F(fast_leftover_test, a_leftover_that_cannot_be_opened_ends_the_run) {
  write_file("A.%00", ish_range(ish_file_lines("A.LZH", 20, 4), 1, 20));
  write_file("B.%00", ish_range(ish_file_lines("B.LZH", 20, 4), 1, 20));
  for (bool literal : {true, false}) {
    SCOPED_TRACE(literal ? "literal" : "fast");
    struct context {
      bool literal;
    } c{literal};
    run_result r = run_in_child(
        ".", {},
        [](void* p) {
          build_ring({fragment_values{1, 0, 0, "LOG", "B.LZH"}});
          reset_faults();
          set_fault(fault_op::open, 2);  // B.%00, after A.%00
          if (static_cast<context*>(p)->literal) {
            literal_scan_leftovers();
          } else {
            scan_leftovers();
          }
          flush_console();
          _exit(0);
        },
        &c);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nCan't open input file (B.%00)\n");
    EXPECT_EQ(r.out, std::string(5, '.'));  // A.%00's separators
  }
}

// ---- Temporary and final names -----------------------------------------

class fast_names_test : public temp_dir_test {};

// The same random sequence of name choices, creations, finishes and
// deletions in three directories laid out alike: one answered from the
// directory index with a memo through the pass, one with the memo alone,
// one literal. Every answer, message and the files left must agree; in
// some rounds the index's listing fails and every test asks the system.
TEST_F(fast_names_test, agree_with_the_literal_lookups) {
  dice d{std::mt19937(99u)};
  const char* const k_bases[] = {"DEMO.LZH", "SUB\\DEMO.ARC", "X.LZH",
                                 "demo.lzh"};
  enum side { indexed, memo_only, literal, k_sides };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string dirs[k_sides] = {"i" + std::to_string(round),
                                 "f" + std::to_string(round),
                                 "l" + std::to_string(round)};
    // Entries that take names: temporaries, final names, a directory, a
    // dangling link, and names that differ only in case.
    std::vector<std::string> taken;
    for (const char* base : {"DEMO", "X", "demo"}) {
      int density = d.pick(0, 3);
      for (int n = 0; n < 100; ++n) {
        char temp[32];
        char fin[32];
        std::snprintf(temp, sizeof temp, "%s.%%%02d", base, n);
        std::snprintf(fin, sizeof fin, "%s.I%02d", base, n);
        if (density == 3 || d.pick(0, 9) < density * 3) taken.push_back(temp);
        if (density == 3 || d.pick(0, 9) < density * 3) taken.push_back(fin);
      }
      if (d.one_in(2)) taken.push_back(std::string(base) + ".ISH");
    }
    if (d.one_in(3)) taken.push_back("DEMO.ish");
    bool directory = d.one_in(4);
    bool dangling = d.one_in(4);
    bool listing_fails = round % 6 == 5;
    for (const std::string& dir : dirs) {
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      for (const std::string& name : taken)
        write_file(dir + "/" + name, "old\n");
      if (directory) mkdir((dir + "/X.%02").c_str(), 0755);
      if (dangling) symlink("nowhere", (dir + "/DEMO.%01").c_str());
    }

    // Each step makes a temporary file, finishes one made before (not only
    // the last: then numbers below the lowest free one come free), or
    // deletes one.
    std::vector<int> steps;
    int count = d.pick(1, 40);
    for (int k = 0; k < count; ++k) steps.push_back(d.pick(0, 99));
    std::string transcript[k_sides];
    for (int side = 0; side < k_sides; ++side) {
      ASSERT_EQ(chdir(dirs[side].c_str()), 0);
      name_memo memo;
      reset_faults();
      if (side == indexed) {
        begin_dir_index();
        if (listing_fails) set_fault(fault_op::list, 1);
      }
      std::vector<std::string> made;
      testing::internal::CaptureStdout();
      for (int step : steps) {
        if (step >= 48 && !made.empty()) {
          std::size_t which = static_cast<std::size_t>(step) % made.size();
          flush_console();
          if (step < 55) {
            transcript[side] += "removed " + made[which] + "\n";
            remove_file(made[which].c_str());
          } else if (side == literal) {
            literal_finish_ish_file(made[which]);
          } else {
            finish_ish_file(&memo, made[which]);
          }
          if (step < 55 && side != literal) note_temp_freed(&memo, made[which]);
          made.erase(made.begin() + static_cast<std::ptrdiff_t>(which));
          continue;
        }
        const char* name = k_bases[step % 4];
        std::string temp;
        int found = side == literal ? literal_make_temp_name(name, &temp)
                                    : make_temp_name(&memo, name, &temp);
        transcript[side] += std::to_string(found) + " " + temp + "\n";
        if (found == 0) continue;
        output_file out;
        bool created = create_output(&out, temp.c_str());
        transcript[side] += created ? "" : "not created\n";
        if (!created) continue;
        std::string text = "group " + std::to_string(step) + "\n";
        write_output(&out, text.data(), text.size());
        close_output(&out);
        made.push_back(temp);
      }
      flush_console();
      transcript[side] += testing::internal::GetCapturedStdout();
      end_dir_index();
      reset_faults();
      ASSERT_EQ(chdir(".."), 0);
    }
    EXPECT_EQ(transcript[indexed], transcript[literal]);
    EXPECT_EQ(transcript[memo_only], transcript[literal]);
    EXPECT_EQ(read_dir_files(dirs[indexed]), read_dir_files(dirs[literal]));
    EXPECT_EQ(read_dir_files(dirs[memo_only]), read_dir_files(dirs[literal]));
    if (HasFailure()) return;
  }
}

// The index sees the directory as it was listed and as the program changed
// it; an entry made by someone else after the listing is not seen, but it
// is never overwritten: the exclusive creation and the no-replace rename
// refuse it. Names with a directory part always ask the system.
TEST_F(fast_names_test, an_entry_made_behind_the_index_is_never_replaced) {
  write_file("DEMO.%00", "old\n");
  ASSERT_EQ(mkdir("sub", 0755), 0);
  write_file("sub/DEMO.%00", "inside\n");
  begin_dir_index();
  std::string temp;
  ASSERT_EQ(make_temp_name("DEMO.LZH", &temp), 1);
  EXPECT_EQ(temp, "DEMO.%01");
  EXPECT_TRUE(entry_exists("sub/DEMO.%00"));
  EXPECT_TRUE(entry_exists("./DEMO.%00"));

  write_file("DEMO.%01", "theirs\n");  // another process, after the listing
  write_file("DEMO.ISH", "theirs too\n");
  output_file out;
  EXPECT_FALSE(create_output(&out, temp.c_str()));
  EXPECT_EQ(read_file("DEMO.%01"), "theirs\n");
  // Refused once, the name counts as taken.
  ASSERT_EQ(make_temp_name("DEMO.LZH", &temp), 1);
  EXPECT_EQ(temp, "DEMO.%02");
  ASSERT_TRUE(create_output(&out, temp.c_str()));
  ASSERT_TRUE(close_output(&out));
  EXPECT_TRUE(entry_exists("DEMO.%02"));
  EXPECT_FALSE(rename_no_replace("DEMO.%02", "DEMO.ISH"));
  EXPECT_EQ(read_file("DEMO.ISH"), "theirs too\n");
  EXPECT_TRUE(entry_exists("DEMO.ISH"));
  EXPECT_TRUE(rename_no_replace("DEMO.%02", "DEMO.I00"));
  EXPECT_FALSE(entry_exists("DEMO.%02"));
  EXPECT_TRUE(entry_exists("DEMO.I00"));
  EXPECT_TRUE(remove_file("DEMO.I00"));
  EXPECT_FALSE(entry_exists("DEMO.I00"));
  end_dir_index();
  EXPECT_TRUE(entry_exists("DEMO.%01"));
}

// ---- Whole runs --------------------------------------------------------

struct ish_source {
  std::string name;
  std::vector<std::string> lines;
};

// A log of a few sessions: menus and windows onto the sources, some lines
// lost or garbled, repeated postings, every kind of line end.
std::string random_log(dice* d, const std::vector<ish_source>& sources) {
  static const char* const k_eols[] = {"\n", "\r\n", "\r"};
  std::string text;
  int windows = d->pick(1, 5);
  for (int k = 0; k < windows; ++k) {
    std::string eol = k_eols[d->pick(0, 2)];
    text += menu_text(d->pick(1, 4), eol);
    const ish_source& s = sources[static_cast<std::size_t>(
        d->pick(0, static_cast<int>(sources.size()) - 1))];
    int total = static_cast<int>(s.lines.size());
    int first = d->one_in(3) ? 1 : d->pick(1, total);
    int last = d->one_in(3) ? total : std::min(total, first + d->pick(0, 40));
    for (int n = first; n <= last; ++n) {
      std::string line = s.lines[static_cast<std::size_t>(n - 1)];
      int roll = d->pick(0, 199);
      if (roll < 2) continue;  // lost
      if (roll < 5 && line.size() > 10) line[5] = line[5] == 'Q' ? 'R' : 'Q';
      if (roll == 7) text += menu_text(1, eol);
      text += line.substr(0, line.size() - 1) + eol;
    }
  }
  return text;
}

// Every input of one scenario: the sources and what lies in the directory
// before the first run.
std::map<std::string, std::string> random_start(dice* d) {
  std::map<std::string, std::string> files;
  if (d->one_in(3)) files["A.ISH"] = "an older A\n";
  if (d->one_in(4)) files["A.I00"] = "an older A\n";
  if (d->one_in(4)) files["J.%01"] = menu_text(30);  // junk, writes "*"
  if (d->one_in(5)) files["K.%A1"] = "not a leftover\n";
  return files;
}

std::vector<ish_source> random_sources(dice* d) {
  int every = d->pick(4, 12);
  std::vector<ish_source> sources = {
      {"A.LZH", ish_file_lines("A.LZH", d->pick(20, 70), every, 1)},
      {"B.LZH", ish_part_lines("B.LZH", 1, 2, d->pick(20, 50), true, every, 2)},
      {"B.LZH",
       ish_part_lines("B.LZH", 2, 2, d->pick(20, 50), d->one_in(2), every, 2)},
      {"C.LZH", ish_file_lines("C.LZH", d->pick(5, 30), every, 3)},
      {"SUB\\A.ARC", ish_file_lines("SUB\\A.ARC", d->pick(10, 30), every, 4)},
  };
  return sources;
}

void reset_child(void*) {
  reset_kept_files();
  reset_faults();
}

// As reset_child, with few descriptors allowed: the kept inputs must leave
// the run the ones it needs, and some are closed to make room.
void reset_child_few_descriptors(void*) {
  reset_child(nullptr);
  const rlimit few = {40, 40};
  if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(125);
}

void run_literal(void* context) {
  reset_child(nullptr);
  auto* words = static_cast<std::vector<std::string>*>(context);
  std::vector<char*> argv;
  for (std::string& w : *words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status =
      literal_velkor_main(static_cast<int>(words->size()), argv.data());
  std::fflush(nullptr);
  _exit(status);
}

TEST(fast_runs, give_what_the_literal_passes_give) {
  dice d{std::mt19937(1990u)};
  for (int scenario = 0; scenario < 120; ++scenario) {
    SCOPED_TRACE("scenario " + std::to_string(scenario));
    std::string dirs[2] = {make_scratch_dir(), make_scratch_dir()};
    std::vector<ish_source> sources = random_sources(&d);
    std::map<std::string, std::string> start = random_start(&d);
    for (const std::string& dir : dirs) {
      for (const auto& [name, text] : start) write_file(dir + "/" + name, text);
    }
    int runs = d.pick(1, 3);
    for (int run = 0; run < runs; ++run) {
      int logs = d.pick(1, 3);
      std::vector<std::string> args;
      for (int k = 0; k < logs; ++k) {
        std::string log =
            "R" + std::to_string(run) + std::to_string(k) + ".LOG";
        std::string text = random_log(&d, sources);
        for (const std::string& dir : dirs) write_file(dir + "/" + log, text);
        args.push_back(log);
      }
      if (d.one_in(2)) args = {"*"};
      std::vector<std::string> words = {"velkor"};
      words.insert(words.end(), args.begin(), args.end());
      run_result fast = run_in_child(
          dirs[0], args,
          scenario % 4 == 3 ? reset_child_few_descriptors : reset_child);
      run_result literal = run_in_child(dirs[1], args, run_literal, &words);
      EXPECT_EQ(fast.status, literal.status) << "run " << run;
      EXPECT_EQ(fast.out, literal.out) << "run " << run;
      EXPECT_EQ(fast.err, literal.err) << "run " << run;
      EXPECT_EQ(read_dir_files(dirs[0]), read_dir_files(dirs[1]))
          << "run " << run;
      if (::testing::Test::HasFailure()) break;
    }
    bool failed = ::testing::Test::HasFailure();
    if (!failed) {
      for (const std::string& dir : dirs) remove_tree(dir);
    } else {
      ADD_FAILURE() << "kept " << dirs[0] << " and " << dirs[1];
      return;
    }
  }
}

}  // namespace
