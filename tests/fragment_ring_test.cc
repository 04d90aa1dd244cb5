// The fragment ring: membership, swapping, the comparators and the exchange
// sort, checked against the literal sort on random rings full of ties.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/order.h"
#include "analysis/string_pool.h"
#include "support/literal_analysis.h"

namespace {

// Checks the ring of fragments that frag_head leads to, which is global state, so both hooks clear
// it and no test starts with fragments of another. Tests describe contents as fragment_values made
// by frag, put them on the ring with append or build_ring, run one operation, then read the ring
// back: ring_values for the contents, positions for the nodes in ring order, paths for the labels
// that tell otherwise equal fragments apart. expect_linked checks the links as well, since a walk
// along fr_next alone would miss a wrong fr_prev.
class ring_test : public ::testing::Test {
 protected:
  void SetUp() override { clear_ring(); }
  void TearDown() override { clear_ring(); }
};

// Takes the part count before the part, the reverse of new_fragment. Total lines and both
// positions are fixed at 1000, 10 and 20, so a test that gives new_fragment other values must set
// them in its expected value too.
fragment_values frag(const std::string& name, std::int16_t count,
                     std::int16_t part, std::int32_t first, std::int32_t last,
                     std::int16_t is_new = 1, const std::string& path = "L",
                     std::int64_t group = 0) {
  fragment_values v;
  v.name = name;
  v.part_count = count;
  v.part = part;
  v.first_line = first;
  v.last_line = last;
  v.total_lines = 1000;
  v.is_new = is_new;
  v.path = path;
  v.group = group;
  v.start_pos = 10;
  v.end_pos = 20;
  return v;
}

// new_fragment takes no group and leaves it 0, so the group is set on the node afterwards.
fragment* append(const fragment_values& v) {
  fragment* f = new_fragment(v.is_new, v.start_pos, v.end_pos, v.path.c_str(),
                             v.name.c_str(), v.first_line, v.last_line,
                             v.total_lines, v.part, v.part_count);
  f->fr_group = v.group;
  return f;
}

// Lists the nodes themselves, so a test can tell whether an operation moved nodes or only their
// contents. The walk ends on coming back to the head, hence the test for an empty ring first and
// the check at the bottom of the loop: a lone fragment is its own successor and must still be
// listed once.
std::vector<fragment*> positions() {
  std::vector<fragment*> at;
  if (frag_head == nullptr) return at;
  fragment* f = frag_head;
  do {
    at.push_back(f);
    f = f->fr_next;
  } while (f != frag_head);
  return at;
}

// Every link agrees with its neighbour's.
void expect_linked() {
  // A lone fragment passes with both links pointing to itself.
  for (fragment* f : positions()) {
    EXPECT_EQ(f->fr_next->fr_prev, f);
    EXPECT_EQ(f->fr_prev->fr_next, f);
  }
}

// Tests give fragments distinct paths as labels, because no comparator looks at the path.
std::vector<std::string> paths() {
  std::vector<std::string> p;
  for (const fragment_values& v : ring_values()) p.push_back(v.path);
  return p;
}

TEST_F(ring_test, new_fragment_on_an_empty_ring_is_the_head_alone) {
  std::string path = "LOGS/JAN.LOG";
  std::string name = "A.LZH";
  fragment* f =
      new_fragment(1, 123, 4567, path.c_str(), name.c_str(), 5, 90, 900, 2, 3);
  ASSERT_EQ(frag_head, f);
  EXPECT_EQ(f->fr_next, f);
  EXPECT_EQ(f->fr_prev, f);
  EXPECT_EQ(f->fr_group, 0);
  // The strings are the fragment's own copies.
  EXPECT_NE(f->fr_path, path.c_str());
  EXPECT_NE(f->fr_name, name.c_str());
  // Overwriting the caller's buffers shows that the fragment does not read them later: the
  // expected value below still has the old text.
  path[0] = 'X';
  name[0] = 'X';
  // The same part 2 of 3 as in the call above, with the count given first here.
  fragment_values expected = frag("A.LZH", 3, 2, 5, 90, 1, "LOGS/JAN.LOG");
  expected.total_lines = 900;
  expected.start_pos = 123;
  expected.end_pos = 4567;
  EXPECT_EQ(ring_values(), std::vector<fragment_values>{expected});
}

TEST_F(ring_test, new_fragment_goes_to_the_tail_and_keeps_the_head) {
  fragment* first = append(frag("A", -1, -1, 1, 5, 1, "1"));
  append(frag("A", -1, -1, 1, 5, 1, "2"));
  append(frag("A", -1, -1, 1, 5, 1, "3"));
  fragment* fourth = append(frag("A", -1, -1, 1, 5, 1, "4"));
  EXPECT_EQ(frag_head, first);
  // The ring is closed, so the tail is the head's fr_prev.
  EXPECT_EQ(frag_head->fr_prev, fourth);
  EXPECT_EQ(fourth->fr_next, frag_head);
  EXPECT_EQ(paths(), (std::vector<std::string>{"1", "2", "3", "4"}));
  expect_linked();
}

TEST_F(ring_test, copy_of_fragment_goes_to_the_tail_sharing_the_strings) {
  // Group 7 is there to be dropped: the copy is expected with frag's default group 0.
  fragment* first = append(frag("A", 3, 2, 5, 90, 0, "1", 7));
  append(frag("B", -1, -1, 1, 5, 1, "2"));
  fragment* copy = copy_of_fragment(first);
  EXPECT_EQ(frag_head, first);
  EXPECT_EQ(frag_head->fr_prev, copy);
  // These compare addresses, not text, so an equal string stored elsewhere would fail.
  EXPECT_EQ(copy->fr_path, first->fr_path);
  EXPECT_EQ(copy->fr_name, first->fr_name);
  // As new_fragment would have made it: every field but the group.
  EXPECT_EQ(ring_values().back(), frag("A", 3, 2, 5, 90, 0, "1"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"1", "2", "1"}));
  expect_linked();
}

// Given the pool's copy of its path, a fragment shares it and is otherwise
// as new_fragment makes it, on an empty ring and at the tail; the name is
// the pool's copy of the text up to a NUL, as new_fragment takes it.
TEST_F(ring_test, new_fragment_of_a_pooled_path_is_as_new_fragment_makes_it) {
  const char* pooled = intern_string("LOGS/JAN.LOG");
  // Round 0 meets the empty ring, round 1 a ring with a head, where the new fragment must go to
  // the tail.
  for (int round = 0; round < 2; ++round) {
    fragment* f = new_fragment_of_pooled_path(1, 10, 20, pooled, "A.LZH", 5, 90,
                                              1000, 2, 3);
    EXPECT_EQ(f->fr_path, pooled);
    // Asking the pool again for the same text must give the same address, which is how sharing is
    // shown here.
    EXPECT_EQ(f->fr_name, intern_string("A.LZH"));
    EXPECT_EQ(frag_head->fr_prev, f);
  }
  // The length 7 takes in the NUL and the X after it; without it the constructor would stop at the
  // NUL and the case would test nothing.
  const std::string with_nul("B.LZH\0X", 7);
  fragment* g = new_fragment_of_pooled_path(0, 10, 20, pooled, with_nul.c_str(),
                                            1, 5, 1000, 1, 1);
  EXPECT_EQ(g->fr_name, intern_string("B.LZH"));
  const fragment_values made = frag("A.LZH", 3, 2, 5, 90, 1, "LOGS/JAN.LOG");
  EXPECT_EQ(ring_values(),
            (std::vector<fragment_values>{
                made, made, frag("B.LZH", 1, 1, 1, 5, 0, "LOGS/JAN.LOG")}));
  expect_linked();
}

TEST_F(ring_test, free_fragment_of_the_only_head_or_another_position) {
  fragment* only = append(frag("A", -1, -1, 1, 5, 1, "only"));
  // With no other fragment to become the head, frag_head must become null rather than keep the
  // freed address.
  free_fragment(only);
  EXPECT_EQ(frag_head, nullptr);

  fragment* head = append(frag("A", -1, -1, 1, 5, 1, "1"));
  fragment* second = append(frag("A", -1, -1, 1, 5, 1, "2"));
  fragment* third = append(frag("A", -1, -1, 1, 5, 1, "3"));
  append(frag("A", -1, -1, 1, 5, 1, "4"));
  // Freeing the head hands the head on to its successor.
  free_fragment(head);
  EXPECT_EQ(frag_head, second);
  EXPECT_EQ(paths(), (std::vector<std::string>{"2", "3", "4"}));
  expect_linked();

  free_fragment(third);
  EXPECT_EQ(frag_head, second);
  EXPECT_EQ(paths(), (std::vector<std::string>{"2", "4"}));
  expect_linked();

  // Frees the tail, \"4\", and leaves one fragment, whose links must close on itself again.
  free_fragment(frag_head->fr_prev);
  EXPECT_EQ(frag_head, second);
  EXPECT_EQ(second->fr_next, second);
  EXPECT_EQ(second->fr_prev, second);
}

// Fragments freed here and there, over many blocks' worth, and taken again:
// a slot handed out twice or a freed one left linked would show in the
// contents or the links.
TEST_F(ring_test, fragments_freed_between_others_are_taken_again_intact) {
  std::vector<fragment_values> expected;
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 700; ++i) {
      fragment_values v =
          frag("N" + std::to_string(round), 2, 1, i, i + 5,
               static_cast<std::int16_t>(i % 2), "P" + std::to_string(i % 13));
      // At most 700 fragments come in a round, so round * 1000 + i is different for each one, and
      // a mixed-up slot cannot pass for the right one.
      v.start_pos = round * 1000 + i;
      append(v);
      expected.push_back(v);
    }
    // The addresses are gathered before anything is freed, so the loop below does not have to step
    // on from a fragment that is gone. Since append adds at the tail, at[i] is the fragment
    // described by expected[i].
    std::vector<fragment*> at = positions();
    std::vector<fragment_values> kept;
    for (std::size_t i = 0; i < at.size(); ++i) {
      // About a third go in each round, so later rounds append to a ring with survivors of several
      // rounds. The fixed seed frees the same ones in every run.
      if (rng() % 3 == 0) {
        free_fragment(at[i]);
      } else {
        kept.push_back(expected[i]);
      }
    }
    expected = kept;
    ASSERT_EQ(ring_values(), expected) << "round " << round;
    expect_linked();
  }
  while (frag_head != nullptr) free_fragment(frag_head);
  // The ring empty, the pool starts over.
  append(frag("A", -1, -1, 1, 5, 1, "again"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"again"}));
}

TEST_F(ring_test, swap_exchanges_contents_and_keeps_positions) {
  // a and b differ in every field, group included, so a field left out of the swap shows up in the
  // contents.
  fragment_values a = frag("A.LZH", 3, 1, 1, 50, 0, "A.%00", 4);
  a.total_lines = 77;
  a.start_pos = 5;
  a.end_pos = 500;
  fragment_values b = frag("B.LZH", -1, -1, 20, 30, 1, "FEB.LOG", 9);
  b.total_lines = 88;
  b.start_pos = 1234;
  b.end_pos = 98765;
  fragment_values c = frag("C", 2, 2, 3, 4, 1, "C.LOG");
  fragment* p = append(a);
  fragment* middle = append(c);
  fragment* q = append(b);
  const char* p_path = p->fr_path;
  const char* q_name = q->fr_name;

  swap_fragments(p, q);
  EXPECT_EQ(positions(), (std::vector<fragment*>{p, middle, q}));
  expect_linked();
  EXPECT_EQ(ring_values(), (std::vector<fragment_values>{b, c, a}));
  // The strings change owners; nothing is copied.
  EXPECT_EQ(q->fr_path, p_path);
  EXPECT_EQ(p->fr_name, q_name);

  // Swapping a fragment with itself must leave its contents whole.
  swap_fragments(p, p);
  EXPECT_EQ(ring_values(), (std::vector<fragment_values>{b, c, a}));
}

// One pair and the signs expected of the three comparators for it. The reverse order of the pair
// is not listed, as the test derives it by negation.
struct comparison {
  const char* what;
  fragment_values a;
  fragment_values b;
  int name_parts;  // expected sign of cmp_name_parts(a, b)
  int name_part;   // of cmp_name_part
  int order;       // of cmp_order
};

// Reduces a comparator's result to -1, 0 or 1, since only its sign matters: 7 gives 1 - 0 = 1, -7
// gives 0 - 1 = -1.
int sign(int x) { return (x > 0) - (x < 0); }

TEST_F(ring_test, comparators_order_by_their_keys) {
  // The extremes catch a comparison by subtraction: k_min - k_max does not fit in 32 bits and
  // would wrap to 1, the wrong sign.
  constexpr std::int32_t k_min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();
  const comparison cases[] = {
      {"upper case before lower case", frag("A.LZH", 2, 2, 9, 9),
       frag("a.LZH", 1, 1, 1, 1), -1, -1, -1},
      {"a byte of 0x80 after every ASCII byte", frag("A\x80", 1, 1, 1, 1),
       frag("A~", 2, 2, 9, 9), 1, 1, 1},
      {"0xFF after 0x80", frag("\xFF", 1, 1, 1, 1), frag("\x80", 1, 1, 1, 1), 1,
       1, 1},
      {"a shorter name before a longer one it begins", frag("A", 5, 5, 9, 9),
       frag("A.LZH", 1, 1, 1, 1), -1, -1, -1},
      {"part count before part", frag("A", -1, 5, 9, 9), frag("A", 0, -3, 1, 1),
       -1, -1, -1},
      {"part counts as signed 16-bit", frag("A", -32768, 1, 1, 1),
       frag("A", 32767, 1, 1, 1), -1, -1, -1},
      {"name and part count level, part differs", frag("A", 2, 1, 9, 9),
       frag("A", 2, 2, 1, 1), 0, -1, -1},
      {"parts as signed 16-bit", frag("A", 2, 32767, 1, 1),
       frag("A", 2, -32768, 1, 1), 0, 1, 1},
      {"group first", frag("Z", 9, 9, 9, 9, 1, "L", 1),
       frag("A", 1, 1, 1, 1, 0, "L", 2), 1, 1, -1},
      {"first line ascending", frag("A", 2, 1, 4, 5), frag("A", 2, 1, 5, 100),
       0, 0, -1},
      {"first lines as signed 32-bit", frag("A", 2, 1, k_min, 5),
       frag("A", 2, 1, k_max, 5), 0, 0, -1},
      {"same start: the longer first", frag("A", 2, 1, 5, 100),
       frag("A", 2, 1, 5, 99), 0, 0, -1},
      {"last lines as signed 32-bit, descending", frag("A", 2, 1, 5, k_min),
       frag("A", 2, 1, 5, k_max), 0, 0, 1},
      {"same range: the leftover first", frag("A", 2, 1, 5, 9, 1),
       frag("A", 2, 1, 5, 9, 0), 0, 0, 1},
      {"level on every key", frag("A", 2, 1, 5, 9, 0, "X.LOG"),
       frag("A", 2, 1, 5, 9, 0, "Y.LOG"), 0, 0, 0},
  };
  // Read together, the cases fix the keys. cmp_name_parts looks at name and part count, and
  // cmp_name_part adds the part. cmp_order puts the group before these and then goes on with first
  // line ascending, last line descending and is_new ascending. In most cases the lower keys point
  // the other way, so a key taken too early gives the wrong sign.
  for (const comparison& c : cases) {
    SCOPED_TRACE(c.what);
    build_ring({c.a, c.b});
    fragment* a = frag_head;
    fragment* b = frag_head->fr_next;
    EXPECT_EQ(sign(cmp_name_parts(a, b)), c.name_parts);
    EXPECT_EQ(sign(cmp_name_part(a, b)), c.name_part);
    EXPECT_EQ(sign(cmp_order(a, b)), c.order);
    // With the operands exchanged the sign must turn round, and 0 must stay 0.
    EXPECT_EQ(sign(cmp_name_parts(b, a)), -c.name_parts);
    EXPECT_EQ(sign(cmp_name_part(b, a)), -c.name_part);
    EXPECT_EQ(sign(cmp_order(b, a)), -c.order);
  }
}

TEST_F(ring_test, sort_of_an_empty_ring_or_one_fragment_changes_nothing) {
  sort_fragments();
  EXPECT_EQ(frag_head, nullptr);
  fragment* only = append(frag("A", 1, 1, 7, 9));
  sort_fragments();
  EXPECT_EQ(frag_head, only);
  EXPECT_EQ(ring_values(), std::vector<fragment_values>{frag("A", 1, 1, 7, 9)});
}

TEST_F(ring_test, sort_is_the_exchange_sort_and_not_stable) {
  // A level with A', x before both: i = A meets A' (no exchange), then x
  // (exchange: x, A', A); i = A' meets A (level). So x, A', A.
  build_ring({frag("B", 1, 1, 5, 9, 1, "A"), frag("B", 1, 1, 5, 9, 1, "A'"),
              frag("A", 1, 1, 5, 9, 1, "x")});
  sort_fragments();
  // A stable sort would give x, A, A'. The order of level fragments is part of what the sort
  // promises, so a replacement must reproduce it.
  EXPECT_EQ(paths(), (std::vector<std::string>{"x", "A'", "A"}));
}

TEST_F(ring_test, sort_orders_by_every_key) {
  // The paths name the place each fragment must reach, and the input is in reverse. Neighbours in
  // the result are parted by different keys: 1 and 2 by part count, 2 and 3 by first line, 3 and 4
  // by is_new, 4 and 5 by last line, 5 and 6 by part, 6 and 7 by name.
  build_ring({frag("B", -1, -1, 1, 9, 1, "7"), frag("A", 2, 2, 1, 9, 1, "6"),
              frag("A", 2, 1, 5, 9, 1, "5"), frag("A", 2, 1, 5, 20, 1, "4"),
              frag("A", 2, 1, 5, 20, 0, "3"), frag("A", 2, 1, 1, 3, 1, "2"),
              frag("A", -1, 7, 50, 60, 1, "1")});
  sort_fragments();
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
}

TEST_F(ring_test, any_new_fragment) {
  EXPECT_EQ(any_new_fragment(), 0);
  append(frag("A", 1, 1, 1, 9, 0, "A.%00"));
  append(frag("A", 1, 1, 1, 9, 0, "A.%01"));
  EXPECT_EQ(any_new_fragment(), 0);
  // The new fragment ends up neither first nor last, so looking at the head or the tail alone
  // would not find it.
  append(frag("A", 1, 1, 1, 9, 1, "JAN.LOG"));
  append(frag("A", 1, 1, 1, 9, 0, "A.%02"));
  EXPECT_NE(any_new_fragment(), 0);
}

// Random rings whose fragments are often level on every key but the path:
// the program's sort must leave every one where the literal sort does.
TEST_F(ring_test, sort_agrees_with_the_literal_sort_on_random_rings) {
  const char* const k_names[] = {"A", "a", "A.LZH", "\xE9", "B"};
  const char* const k_paths[] = {"1", "2", "3", "4", "T.%00", "T.%01"};
  std::mt19937 random(20240601u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<fragment_values> ring;
    int size = pick(0, 14);
    for (int k = 0; k < size; ++k) {
      fragment_values v;
      v.name = k_names[pick(0, 4)];
      v.part_count = static_cast<std::int16_t>(pick(-1, 2));
      v.part = static_cast<std::int16_t>(pick(-1, 2));
      v.first_line = pick(1, 4);
      // The last line can be one less than the first, an empty range.
      v.last_line = v.first_line + pick(-1, 3);
      v.total_lines = pick(3, 5);
      v.is_new = static_cast<std::int16_t>(pick(0, 1));
      // About a quarter of the fragments get a group from 1 to 3, so the group key takes part in
      // some comparisons and is level in many.
      v.group = pick(0, 3) == 0 ? pick(1, 3) : 0;
      v.path = k_paths[pick(0, 5)];
      // No comparator reads start_pos, so it cannot influence the order, yet it shows which of two
      // level fragments stands where.
      v.start_pos = k;  // tells level fragments apart
      v.end_pos = pick(0, 9);
      ring.push_back(v);
    }
    std::vector<fragment_values> expected = literally_sorted(ring);
    build_ring(ring);
    sort_fragments();
    // Stops at the first round that differs; the round number is enough to find the ring again, as
    // the seed is fixed.
    ASSERT_EQ(ring_values(), expected) << "round " << round;
    expect_linked();
  }
}

}  // namespace
