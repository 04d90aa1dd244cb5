// Grouping of fragments into ish files, and against the literal grouping on
// random rings full of ties.

#include "analysis/group.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "support/literal_analysis.h"

namespace {

// Builds rings of fragments from plain values, groups them, and compares the result with a
// hand-written table and with a second, literal implementation. The ring and the kept marks are
// shared global state, so a case builds its ring and clears the marks before it groups, and only
// then reads back the placement and the marks. The table is run through both implementations,
// which ties the reference used in the random rounds to the same expected results. The random
// rounds then compare whole fragments and marks, not only group numbers.
constexpr std::int32_t k_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();

// Clears on both sides of a test, so that neither a ring left by earlier code nor one left by a
// failed assertion reaches another test. Cases inside one test get no such reset and must do their
// own.
class group_test : public ::testing::Test {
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

fragment_values frag(const std::string& path, const std::string& name,
                     std::int16_t count, std::int16_t part, std::int32_t first,
                     std::int32_t last, std::int32_t total,
                     std::int16_t is_new = 1) {
  // The positions and the group stay as fragment_values constructs them. The table's sort check
  // compares whole values, so these have to survive build_ring and ring_values too.
  fragment_values v;
  v.path = path;
  v.name = name;
  v.part_count = count;
  v.part = part;
  v.first_line = first;
  v.last_line = last;
  v.total_lines = total;
  v.is_new = is_new;
  return v;
}

// A fragment of A.LZH, not split into parts.
fragment_values whole(const std::string& path, std::int32_t first,
                      std::int32_t last, std::int16_t is_new = 1) {
  // Count and part are both -1, so in the table these fragments join by line distance alone; the
  // total of 400 has no effect on them.
  return frag(path, "A.LZH", -1, -1, first, last, 400, is_new);
}

// Part `part` of A.LZH in `count` parts.
fragment_values part_of(const std::string& path, std::int16_t part,
                        std::int16_t count, std::int32_t first,
                        std::int32_t last, std::int32_t total) {
  // The two numbers change places here: part_of takes the part first, frag the count. Both are
  // 16-bit integers, so a mix-up would still compile.
  return frag(path, "A.LZH", count, part, first, last, total);
}

using placed = std::pair<std::string, std::int64_t>;  // path, group

struct group_case {
  const char* what;
  std::vector<fragment_values> ring;
  std::vector<placed> expected;  // the ring afterwards, position by position
  bool sorted = true;            // the ring is given as the sort leaves it
  std::vector<std::string> kept = {};  // paths marked to keep
};

// Reads the ring from its head, so a comparison with the expected list checks order and group
// numbers, and also that the fragments of a freed group are gone.
std::vector<placed> placement() {
  std::vector<placed> at;
  for (const fragment_values& v : ring_values())
    at.emplace_back(v.path, v.group);
  return at;
}

std::vector<group_case> group_cases() {
  return {
      {"a gap of one line joins",
       {whole("1", 1, 200), whole("2", 201, 400)},
       {{"1", 1}, {"2", 1}}},
      {"a gap of two lines joins",
       {whole("1", 1, 200), whole("2", 202, 400)},
       {{"1", 1}, {"2", 1}}},
      {"a gap of three lines joins",
       {whole("1", 1, 200), whole("2", 203, 400)},
       {{"1", 1}, {"2", 1}}},
      {"a gap of four lines does not",
       {whole("1", 1, 200), whole("2", 204, 400)},
       {{"1", 1}, {"2", 2}}},
      {"difference 0 does not join",
       {whole("1", 1, 200), whole("2", 200, 400)},
       {{"1", 1}, {"2", 2}}},
      {"a negative difference does not join",
       {whole("1", 1, 200), whole("2", 150, 400)},
       {{"1", 1}, {"2", 2}}},
      {"the next part on line 1",
       {part_of("1", 1, 2, 1, 100, 100), part_of("2", 2, 2, 1, 50, 50)},
       {{"1", 1}, {"2", 1}}},
      {"the next part on line 2",
       {part_of("1", 1, 2, 1, 100, 100), part_of("2", 2, 2, 2, 50, 50)},
       {{"1", 1}, {"2", 1}}},
      {"the next part on line 3",
       {part_of("1", 1, 2, 5, 100, 100), part_of("2", 2, 2, 3, 50, 50)},
       {{"1", 1}, {"2", 1}}},
      {"the next part on line 4",
       {part_of("1", 1, 2, 1, 100, 100), part_of("2", 2, 2, 4, 50, 50)},
       {{"1", 1}, {"2", 2}}},
      {"the next part on line 4, three above the last line",
       {part_of("1", 1, 2, 1, 1, 100), part_of("2", 2, 2, 4, 50, 50)},
       {{"1", 1}, {"2", 1}}},
      {"the next part one above a last line short of the total",
       {part_of("1", 1, 2, 1, 100, 200), part_of("2", 2, 2, 101, 150, 150)},
       {{"1", 1}, {"2", 1}}},
      {"the next part four above a last line short of the total",
       {part_of("1", 1, 2, 1, 100, 200), part_of("2", 2, 2, 104, 150, 150)},
       {{"1", 1}, {"2", 2}}},
      {"a part short of its total and the next part on line 1",
       {part_of("1", 1, 2, 1, 99, 100), part_of("2", 2, 2, 1, 50, 50)},
       {{"1", 1}, {"2", 2}}},
      {"parts 1 and 3 without part 2",
       {part_of("1", 1, 3, 1, 100, 100), part_of("3", 3, 3, 1, 50, 50)},
       {{"1", 1}, {"3", 2}}},
      {"all three parts",
       {part_of("1", 1, 3, 1, 100, 100), part_of("2", 2, 3, 1, 80, 80),
        part_of("3", 3, 3, 2, 50, 50)},
       {{"1", 1}, {"2", 1}, {"3", 1}}},
      {"different part counts never join",
       {part_of("1", 1, 2, 1, 100, 100), part_of("2", 2, 3, 1, 50, 50)},
       {{"1", 1}, {"2", 2}}},
      {"different part counts, same part, never join",
       {part_of("1", 1, 2, 1, 100, 100), part_of("2", 1, 3, 101, 150, 150)},
       {{"1", 1}, {"2", 2}}},
      {"different names never join",
       {whole("1", 1, 200), frag("2", "B.LZH", -1, -1, 201, 400, 400)},
       {{"1", 1}, {"2", 2}}},
      {"names that differ in case never join",
       {whole("1", 1, 200), frag("2", "a.LZH", -1, -1, 201, 400, 400)},
       {{"1", 1}, {"2", 2}}},
      {"a chain of three",
       {whole("1", 1, 100), whole("2", 101, 149), whole("3", 150, 300)},
       {{"1", 1}, {"2", 1}, {"3", 1}}},
      {"the chain without its middle",
       {whole("1", 1, 100), whole("3", 150, 300)},
       {{"1", 1}, {"3", 2}}},
      {"the first of two that continue the tail joins; the other is tested "
       "against it",
       {whole("p", 1, 100), whole("q", 101, 150), whole("r", 101, 120),
        whole("s", 151, 200)},
       {{"p", 1}, {"q", 1}, {"s", 1}, {"r", 2}}},
      {"a repeat of the same range forms its own group",
       {whole("1", 1, 100), whole("2", 1, 100), whole("3", 101, 200)},
       {{"1", 1}, {"3", 1}, {"2", 2}}},
      {"a group of leftovers only is freed and its files kept",
       {whole("T.%00", 1, 100, 0), whole("T.%01", 101, 200, 0),
        frag("L", "B.LZH", -1, -1, 1, 100, 100)},
       {{"L", 2}},
       true,
       {"T.%00", "T.%01"}},
      {"a group with one new fragment keeps its leftovers",
       {whole("T.%00", 1, 100, 0), whole("L", 101, 200, 1),
        whole("T.%01", 201, 300, 0)},
       {{"T.%00", 1}, {"L", 1}, {"T.%01", 1}}},
      {"groups 1 and 3 keep their numbers when group 2 goes",
       {whole("1", 1, 100), frag("T.%00", "B.LZH", -1, -1, 1, 100, 100, 0),
        frag("3", "C.LZH", -1, -1, 1, 100, 100)},
       {{"1", 1}, {"3", 3}},
       true,
       {"T.%00"}},
      // The arithmetic at the limits, in rings built unsorted so that the
      // chain meets the lower fragment second.
      {"part 32767 is followed by part -32768",
       {frag("1", "A.LZH", 5, 32767, 1, 10, 10),
        frag("2", "A.LZH", 5, -32768, 1, 10, 10)},
       {{"2", 1}, {"1", 1}},
       false},
      {"line 2147483647 is followed by line -2147483648",
       {whole("1", k_max - 10, k_max), whole("2", k_min, k_min + 5)},
       {{"2", 1}, {"1", 1}},
       false},
      {"line -2147483648 does not follow line 2147483647",
       {whole("1", k_min, k_min), whole("2", k_max, k_max)},
       {{"1", 1}, {"2", 2}}},
      {"a part that ends on line 2147483647, its total",
       {part_of("1", 1, 2, 1, k_max, k_max),
        part_of("2", 2, 2, k_min + 7, 5, 5)},
       {{"1", 1}, {"2", 1}}},
      // q would continue r, by the wrap, but the walk met q before r joined.
      {"the inner walk is a single pass",
       {whole("p", k_min, 1000), whole("q", k_min, k_min + 5),
        whole("r", 1001, k_max)},
       {{"p", 1}, {"r", 1}, {"q", 2}}},
  };
}

TEST_F(group_test, table_of_rings) {
  for (const group_case& c : group_cases()) {
    SCOPED_TRACE(c.what);
    build_ring(c.ring);
    if (c.sorted) {
      // Sorting must change nothing here. This catches a table entry written in the wrong order,
      // which would otherwise look like a grouping error. Level fragments count as well: of two
      // with the same first line, the one with the higher last line stands first, as 101-150
      // before 101-120.
      literal_sort_fragments();
      ASSERT_EQ(ring_values(), c.ring) << "the case's ring is not sorted";
    }
    // Needed for each case: one case marks T.%00 as kept, and the next has T.%00 in a group that
    // survives and expects no mark.
    reset_kept_files();
    group_fragments();
    EXPECT_EQ(placement(), c.expected);
    // Every path of the ring is asked about, not just the kept ones, so a mark too many fails as
    // well as a missing one.
    std::set<std::string> all_paths;
    for (const fragment_values& v : c.ring) all_paths.insert(v.path);
    for (const std::string& path : all_paths) {
      bool expected_kept = false;
      for (const std::string& k : c.kept) expected_kept |= k == path;
      EXPECT_EQ(is_kept(path.c_str()), expected_kept) << path;
    }
  }
}

// Runs the rings as given, without the sort check, since the order is already tested above. For
// the marks it asks only about the paths listed as kept.
TEST_F(group_test, the_literal_grouping_gives_the_same_table) {
  for (const group_case& c : group_cases()) {
    SCOPED_TRACE(c.what);
    build_ring(c.ring);
    reset_kept_files();
    literal_group_fragments();
    EXPECT_EQ(placement(), c.expected);
    for (const std::string& k : c.kept) EXPECT_TRUE(is_kept(k.c_str())) << k;
  }
}

TEST_F(group_test, an_empty_ring_stays_empty) {
  group_fragments();
  EXPECT_EQ(frag_head, nullptr);
}

TEST_F(group_test, the_ring_keeps_every_other_field) {
  fragment_values a = whole("JAN.LOG", 1, 200);
  a.start_pos = 17;
  a.end_pos = 9000;
  fragment_values b = whole("A.%00", 201, 400, 0);
  b.start_pos = 0;
  b.end_pos = 12000;
  build_ring({a, b});
  group_fragments();
  // Both join, as 201 is one above 200, and the new fragment keeps the leftover's group alive. The
  // group number is the one field allowed to differ from what was built.
  a.group = 1;
  b.group = 1;
  EXPECT_EQ(ring_values(), (std::vector<fragment_values>{a, b}));
}

// Random sorted rings of a tiny set of names, small part counts and line
// ranges from a small interval, so that fragments are often level on every
// key and continue each other in many ways.
TEST_F(group_test, agrees_with_the_literal_grouping_on_random_rings) {
  const char* const k_names[] = {"A", "a", "B"};
  // The position carries meaning: the first three are paths of new fragments, the last three of
  // leftovers, and is_new is derived from the index below.
  const char* const k_paths[] = {"1", "2", "3", "T.%00", "T.%01", "T.%02"};
  // The seed is fixed, so a round number in a failure message leads back to the same ring on the
  // same standard library.
  std::mt19937 random(4242u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Lines near zero, then near the top, where the lines after a fragment
  // wrap.
  for (int round = 0; round < 10000; ++round) {
    // 17 is the largest offset a last line can get, 12 from the first line plus 5. The highest
    // last line is thus exactly k_max, and the additions below never overflow.
    std::int32_t base = round < 5000 ? 0 : k_max - 17;
    std::vector<fragment_values> ring;
    int size = pick(1, 16);
    for (int k = 0; k < size; ++k) {
      fragment_values v;
      v.name = k_names[pick(0, 2)];
      v.part_count = static_cast<std::int16_t>(pick(-1, 3));
      v.part = static_cast<std::int16_t>(pick(0, 4) == 0 ? -1 : pick(0, 3));
      v.first_line = base + pick(-1, 12);
      // An offset of -1 gives a range that ends before it starts, so such fragments are compared
      // too.
      v.last_line = v.first_line + pick(-1, 5);
      // About half the fragments end on their total, which the rule for a next part starting at
      // the top needs. In the later rounds, 1 to 14 is far below any last line, so there only this
      // choice makes them equal.
      v.total_lines = pick(0, 1) == 0 ? v.last_line : pick(1, 14);
      int path = pick(0, 5);
      v.path = k_paths[path];
      v.is_new = static_cast<std::int16_t>(path < 3);
      v.start_pos = k;  // tells level fragments apart
      ring.push_back(v);
    }
    if (pick(0, 1) == 0) ring[0].is_new = 1;
    build_ring(ring);
    // Ensures at least one new fragment in the ring. The head exists because the size is at least
    // 1. The change is made in the ring, not in the vector, so the values must be read back
    // afterwards.
    if (any_new_fragment() == 0) {
      frag_head->fr_is_new = 1;
    }
    literal_sort_fragments();
    // Taken before the first grouping, which changes the ring. Both implementations start from
    // this same order, so a difference comes from the grouping and not from the sort.
    std::vector<fragment_values> sorted = ring_values();

    reset_kept_files();
    literal_group_fragments();
    std::vector<fragment_values> expected = ring_values();
    std::vector<bool> expected_kept;
    for (const char* path : k_paths) expected_kept.push_back(is_kept(path));

    build_ring(sorted);
    reset_kept_files();
    group_fragments();
    // Compares all fields, with start_pos showing whether level fragments were swapped. A failure
    // ends the test at the first differing round.
    ASSERT_EQ(ring_values(), expected) << "round " << round;
    for (std::size_t i = 0; i < std::size(k_paths); ++i) {
      ASSERT_EQ(is_kept(k_paths[i]), expected_kept[i])
          << "round " << round << " path " << k_paths[i];
    }
  }
}

}  // namespace
