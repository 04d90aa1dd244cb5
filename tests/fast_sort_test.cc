// The fast ways to the exchange sort's order, against the literal exchange
// sort on random rings full of fragments level on every key: the whole sort,
// and trimming's re-sort after cuts, drops and split-off heads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/order.h"
#include "support/literal_analysis.h"

namespace {

class fast_sort_test : public ::testing::Test {
 protected:
  void TearDown() override { clear_ring(); }
};

struct random_keys {
  std::mt19937 random;
  int names = 2;  // how many names to pick from
  int lines = 4;  // line numbers 1..lines

  int pick(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  }
  // Few values per key, so that many fragments are level on every key;
  // start_pos tells them apart.
  fragment_values make(int id, bool grouped) {
    static const char* const k_names[] = {"A", "B", "a", "\xE9"};
    fragment_values v;
    v.name = k_names[pick(0, names - 1)];
    v.part_count = static_cast<std::int16_t>(pick(-1, 1));
    v.part = static_cast<std::int16_t>(pick(-1, 1));
    v.first_line = pick(1, lines);
    v.last_line = v.first_line + pick(-1, 2);
    v.total_lines = pick(1, 9);
    v.is_new = static_cast<std::int16_t>(pick(0, 1));
    v.group = grouped && pick(0, 2) == 0 ? pick(1, 2) : 0;
    v.path = "P" + std::to_string(pick(0, 3));
    v.start_pos = id;
    v.end_pos = pick(0, 9);
    return v;
  }
};

// Every position is linked both ways and the ring closes.
void expect_linked() {
  if (frag_head == nullptr) return;
  const fragment* f = frag_head;
  do {
    ASSERT_EQ(f->fr_next->fr_prev, f);
    f = f->fr_next;
  } while (f != frag_head);
}

fragment* node_at(std::size_t index) {
  fragment* f = frag_head;
  for (std::size_t i = 0; i < index; ++i) f = f->fr_next;
  return f;
}

std::size_t index_of(const fragment* node) {
  std::size_t i = 0;
  for (const fragment* f = frag_head; f != node; f = f->fr_next) ++i;
  return i;
}

TEST_F(fast_sort_test, the_level_fragments_of_the_documented_example) {
  // A level with A', x before both: x, A', A; worked by hand through the
  // exchange sort for the others. x sorts before every letter.
  struct sort_case {
    const char* keys;      // one name per fragment, in ring order
    const char* expected;  // the position each came from, x for an x
  };
  const sort_case cases[] = {
      {"AAx", "x10"},       {"AxAx", "xx20"},   {"AAAxx", "xx201"},
      {"AxxA", "xx03"},     {"xAAA", "x123"},   {"AAAA", "0123"},
      {"AAxAxA", "xx0315"}, {"BAAxB", "x2104"},
  };
  for (const sort_case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::vector<fragment_values> ring;
    std::string text = c.keys;
    for (std::size_t i = 0; i < text.size(); ++i) {
      fragment_values v;
      v.name = text[i] == 'x' ? "0" : std::string(1, text[i]);
      v.path = text[i] == 'x' ? "x" : std::to_string(i);
      ring.push_back(v);
    }
    build_ring(ring);
    literal_sort_fragments();
    std::string literal;
    for (const fragment_values& v : ring_values()) literal += v.path;
    build_ring(ring);
    sort_fragments();
    std::string fast;
    for (const fragment_values& v : ring_values()) fast += v.path;
    EXPECT_EQ(fast, literal);
    EXPECT_EQ(fast, c.expected);
  }
}

TEST_F(fast_sort_test, agrees_with_the_exchange_sort_on_random_rings) {
  random_keys keys{std::mt19937(9001u)};
  struct shape {
    int rounds;
    int max_size;
    int names;
    int lines;
  };
  // Small rings with every kind of tie, then longer ones with big classes
  // (many turns of their queues).
  const shape shapes[] = {{4000, 12, 2, 3}, {600, 60, 2, 4}, {40, 400, 1, 2}};
  for (const shape& s : shapes) {
    keys.names = s.names;
    keys.lines = s.lines;
    for (int round = 0; round < s.rounds; ++round) {
      std::vector<fragment_values> ring;
      int size = keys.pick(0, s.max_size);
      for (int k = 0; k < size; ++k) ring.push_back(keys.make(k, true));
      std::vector<fragment_values> expected = literally_sorted(ring);
      build_ring(ring);
      const fragment* head = frag_head;
      sort_fragments();
      ASSERT_EQ(ring_values(), expected)
          << "size " << size << " round " << round;
      ASSERT_EQ(frag_head, head);
      expect_linked();
    }
  }
}

TEST_F(fast_sort_test, agrees_with_the_exchange_sort_at_the_ends_of_each_key) {
  // Each key takes values from its own few, at the ends of its type and
  // around zero, so that narrowed, offset or sign-flipped keys would show.
  constexpr std::int32_t k_lmin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t k_lmax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int16_t k_pmin = std::numeric_limits<std::int16_t>::min();
  constexpr std::int16_t k_pmax = std::numeric_limits<std::int16_t>::max();
  constexpr std::int64_t k_gmin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t k_gmax = std::numeric_limits<std::int64_t>::max();
  struct key_case {
    const char* what;
    std::vector<std::int64_t> groups;
    std::vector<std::int16_t> parts;
    std::vector<std::int32_t> lines;
    std::vector<std::int16_t> is_new;
  };
  const key_case cases[] = {
      {"lines near the top",
       {0},
       {-1},
       {k_lmax, k_lmax - 1, k_lmax - 2},
       {0, 1}},
      {"lines near the bottom", {0}, {-1}, {k_lmin, k_lmin + 1, -1}, {0, 1}},
      {"lines across zero", {0}, {-1, 0}, {-2, -1, 0, 1, 2}, {1}},
      {"lines of both ends", {0}, {1}, {k_lmin, -1, 0, k_lmax}, {0, 1}},
      {"parts -1, 0 and 1", {0}, {-1, 0, 1}, {1, 2}, {1}},
      {"parts of both ends", {0}, {k_pmin, -1, 0, k_pmax}, {1, 2}, {0, 1}},
      {"groups of both ends", {k_gmin, -1, 0, k_gmax}, {-1}, {1, 2}, {1}},
      {"groups near zero", {0, 1, 2}, {0, 1}, {-1, 0}, {0, 1}},
      {"flags of both ends", {0}, {-1}, {1, 2}, {k_pmin, 0, 1, k_pmax}},
      {"every key wide",
       {k_gmin, 0, k_gmax},
       {k_pmin, 0, k_pmax},
       {k_lmin, 0, k_lmax},
       {k_pmin, 1, k_pmax}},
  };
  std::mt19937 random(77u);
  auto pick = [&random](const auto& from) {
    std::uniform_int_distribution<std::size_t> at(0, from.size() - 1);
    return from[at(random)];
  };
  static const char* const k_names[] = {"A", "B", "a"};
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 300; ++round) {
      std::vector<fragment_values> ring;
      int size = std::uniform_int_distribution<int>(2, 40)(random);
      for (int k = 0; k < size; ++k) {
        fragment_values v;
        v.name = k_names[random() % 3];
        v.group = pick(c.groups);
        v.part_count = pick(c.parts);
        v.part = pick(c.parts);
        v.first_line = pick(c.lines);
        v.last_line = pick(c.lines);
        v.is_new = pick(c.is_new);
        v.path = "P" + std::to_string(random() % 3);
        v.start_pos = k;
        ring.push_back(v);
      }
      std::vector<fragment_values> expected = literally_sorted(ring);
      build_ring(ring);
      sort_fragments();
      ASSERT_EQ(ring_values(), expected) << "round " << round;
    }
  }
}

// Rings long enough to be sorted digit by digit: keys of every width up to
// a word and just past it, with few values for some keys (many level
// fragments) and many for others (every digit in use).
TEST_F(fast_sort_test, agrees_with_the_exchange_sort_on_long_rings) {
  constexpr std::int32_t k_lmin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t k_lmax = std::numeric_limits<std::int32_t>::max();
  struct long_case {
    const char* what;
    int names;
    std::int32_t line_low;
    std::int32_t line_high;
    std::int16_t part_high;
    std::int16_t is_new_high;
    bool ends_only;   // lines only at line_low and line_high
    int most = 1200;  // fragments at most
  };
  const long_case cases[] = {
      {"many names, lines in the thousands", 60, 1, 5000, 3, 1, false},
      {"one name, few lines: classes of many", 1, 1, 3, 1, 1, false},
      {"lines of both ends: a word exactly", 1, k_lmin, k_lmax, 0, 0, true},
      {"a bit past a word", 1, k_lmin, k_lmax, 0, 1, true},
      {"lines around zero", 5, -700, 700, 2, 1, false},
      {"rings of thousands, in wider digits", 300, 1, 90000, 3, 1, false, 9000},
  };
  std::mt19937 random(2027u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (const long_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 4; ++round) {
      std::vector<fragment_values> ring;
      int size = pick(256, c.most);
      for (int k = 0; k < size; ++k) {
        fragment_values v;
        v.name = "N" + std::to_string(pick(0, c.names - 1));
        v.part_count = static_cast<std::int16_t>(pick(-1, c.part_high));
        v.part = static_cast<std::int16_t>(pick(-1, c.part_high));
        auto line = [&]() {
          if (c.ends_only) return pick(0, 1) == 0 ? c.line_low : c.line_high;
          return pick(c.line_low, c.line_high);
        };
        v.first_line = line();
        v.last_line = line();
        v.is_new = static_cast<std::int16_t>(pick(0, c.is_new_high));
        v.path = "P" + std::to_string(k % 3);
        v.start_pos = k;
        ring.push_back(v);
      }
      std::vector<fragment_values> expected = literally_sorted(ring);
      build_ring(ring);
      sort_fragments();
      ASSERT_EQ(ring_values(), expected) << "size " << size;
      expect_linked();
    }
  }
}

// Names that share their first eight bytes or end within them, or at them,
// with bytes above 0x7F, the empty one among them: the order must be
// strcmp's, and equal names must stay level.
TEST_F(fast_sort_test, names_alike_in_their_first_bytes_sort_as_strcmp_does) {
  const char* const k_names[] = {"",
                                 "A",
                                 "ABCDEFG",
                                 "ABCDEFGH",
                                 "ABCDEFGHI",
                                 "ABCDEFGHJ",
                                 "ABCDEFGH\xE9",
                                 "ABCDEFGHIJKLMNOP",
                                 "ABCDEFGHIJKLMNOQ",
                                 "ABCDEFG\xE9",
                                 "ABCDEFGI",
                                 "\xE9"
                                 "BCDEFGH",
                                 "\x7F\x80",
                                 "B"};
  std::mt19937 random(31u);
  for (int round = 0; round < 300; ++round) {
    std::vector<fragment_values> ring;
    // Both ways through the sort: short rings and long ones.
    int size = std::uniform_int_distribution<int>(
        2, round % 2 == 0 ? 40 : 600)(random);
    for (int k = 0; k < size; ++k) {
      fragment_values v;
      v.name = k_names[random() % std::size(k_names)];
      v.first_line = static_cast<std::int32_t>(random() % 3);
      v.last_line = v.first_line + 1;
      v.path = "P" + std::to_string(random() % 3);
      v.start_pos = k;
      ring.push_back(v);
    }
    std::vector<fragment_values> expected = literally_sorted(ring);
    build_ring(ring);
    sort_fragments();
    ASSERT_EQ(ring_values(), expected) << "round " << round;
  }
}

// The ring in order, and whether each fragment is level with the one before
// it on every key but the group, as grouping hands them to the re-sort.
void order_as_regrouped() {
  std::vector<fragment*> at;
  std::vector<std::uint8_t> level;
  if (frag_head != nullptr) {
    fragment* f = frag_head;
    do {
      const fragment* before = f->fr_prev;
      level.push_back(!at.empty() && before->fr_name == f->fr_name &&
                      before->fr_part_count == f->fr_part_count &&
                      before->fr_part == f->fr_part &&
                      before->fr_first_line == f->fr_first_line &&
                      before->fr_last_line == f->fr_last_line &&
                      before->fr_is_new == f->fr_is_new);
      at.push_back(f);
      f = f->fr_next;
    } while (f != frag_head);
  }
  order_regrouped_ring(at, level);
}

// Both ways to the order of a ring sorted but for its groups.
struct regrouped_way {
  const char* name;
  void (*run)();
};
const regrouped_way k_regrouped_ways[] = {{"sort_fragments", sort_fragments},
                                          {"regrouped", order_as_regrouped}};

TEST_F(fast_sort_test,
       a_ring_sorted_but_for_its_groups_agrees_with_the_exchange_sort) {
  // As grouping leaves the ring: sorted on every other key, then numbered
  // by group, so that level fragments of different groups stand between
  // members of a class. Groups a few apart and groups far apart.
  random_keys keys{std::mt19937(404u)};
  keys.names = 2;
  keys.lines = 3;
  const std::int64_t spans[] = {2, 5, 1000,
                                std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t span : spans) {
    SCOPED_TRACE(span);
    for (int round = 0; round < 600; ++round) {
      std::vector<fragment_values> ring;
      int size = keys.pick(2, 50);
      for (int k = 0; k < size; ++k) ring.push_back(keys.make(k, false));
      ring = literally_sorted(ring);
      std::uniform_int_distribution<std::int64_t> group(
          span == 2 ? 1 : -span / 2, span / 2 + 1);
      for (fragment_values& v : ring) v.group = group(keys.random);
      std::vector<fragment_values> expected = literally_sorted(ring);
      for (const regrouped_way& way : k_regrouped_ways) {
        build_ring(ring);
        const fragment* head = frag_head;
        way.run();
        ASSERT_EQ(ring_values(), expected) << way.name << " round " << round;
        ASSERT_EQ(frag_head, head);
        expect_linked();
        clear_ring();
      }
    }
  }
}

// Fragments level on every key but the group, next to each other in the
// order by group: each group is a class of its own, so they take the
// group's order, not the places level fragments keep.
TEST_F(fast_sort_test, fragments_level_but_for_their_group_keep_apart) {
  auto level = [](std::int64_t start_pos, std::int64_t group) {
    fragment_values v;
    v.name = "A";
    v.first_line = 1;
    v.last_line = 5;
    v.start_pos = start_pos;
    v.group = group;
    return v;
  };
  const std::int64_t k_far = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::vector<fragment_values>> rings = {
      {},
      {level(0, 1)},
      {level(0, 1), level(1, 1)},
      {level(0, 1), level(1, 2)},
      {level(0, 2), level(1, 1)},
      {level(0, 3), level(1, 2), level(2, 1)},
      {level(0, 2), level(1, 1), level(2, 2), level(3, 1)},
      {level(0, 1), level(1, 3), level(2, 2), level(3, 3)},
      // Groups too far apart to be counted.
      {level(0, k_far), level(1, -k_far), level(2, k_far), level(3, 0)},
  };
  for (const regrouped_way& way : k_regrouped_ways) {
    for (const std::vector<fragment_values>& ring : rings) {
      const std::vector<fragment_values> expected = literally_sorted(ring);
      build_ring(ring);
      way.run();
      EXPECT_EQ(ring_values(), expected) << way.name;
      clear_ring();
    }
  }
}

TEST_F(fast_sort_test, a_sorted_ring_keeps_its_order_and_its_contents) {
  random_keys keys{std::mt19937(5u)};
  std::vector<fragment_values> ring;
  for (int k = 0; k < 200; ++k) ring.push_back(keys.make(k, false));
  std::vector<fragment_values> sorted = literally_sorted(ring);
  build_ring(sorted);
  sort_fragments();
  EXPECT_EQ(ring_values(), sorted);
}

// The program's ring and a second one: frag_head is switched between them.
struct second_ring {
  fragment* head = nullptr;
};

void switch_rings(second_ring* other) {
  fragment* held = frag_head;
  frag_head = other->head;
  other->head = held;
}

// What a walk at cursor looks at: the cursor and the next two fragments, up
// to the head.
std::vector<fragment_values> window(const fragment* cursor) {
  std::vector<fragment_values> seen{values_of(cursor)};
  for (const fragment* f = cursor->fr_next; f != frag_head && seen.size() < 3;
       f = f->fr_next) {
    seen.push_back(values_of(f));
  }
  return seen;
}

// A walk of trimming's kind done on two copies of a ring: on the program's
// ring with the cut order and pointers, as trimming does it, and on the
// second ring by positions with the literal sort.
struct twin_walk {
  second_ring literal;
  fragment* cursor = nullptr;
  cut_order order;
};

std::vector<fragment_values> literal_values(twin_walk* w) {
  switch_rings(&w->literal);
  std::vector<fragment_values> values = ring_values();
  switch_rings(&w->literal);
  return values;
}

void twin_start(twin_walk* w, const std::vector<fragment_values>& ring) {
  build_ring(ring);
  switch_rings(&w->literal);
  build_ring(ring);
  w->cursor = frag_head;
}

bool twin_done(const twin_walk& w) { return w.cursor->fr_next == frag_head; }

// What the walk does before each pair: it must then see what the literal
// walk sees, the cursor and the next two fragments.
void twin_settle(twin_walk* w) {
  settle_cut_order(&w->order, w->cursor);
  std::size_t at = index_of(w->cursor);
  std::vector<fragment_values> expected = literal_values(w);
  std::vector<fragment_values> expected_window(
      expected.begin() + static_cast<std::ptrdiff_t>(at),
      expected.begin() +
          static_cast<std::ptrdiff_t>(std::min(at + 3, expected.size())));
  ASSERT_EQ(window(w->cursor), expected_window);
}

// Settles every run early (which makes the next cut index the ring afresh):
// the whole rings must agree.
void twin_finish(twin_walk* w) {
  finish_cut_order(&w->order);
  ASSERT_EQ(ring_values(), literal_values(w));
}

void twin_advance(twin_walk* w) { w->cursor = w->cursor->fr_next; }

// Frees the next fragment; after the last one the walk starts over.
void twin_drop(twin_walk* w) {
  std::size_t at = index_of(w->cursor);
  free_fragment(w->cursor->fr_next);
  switch_rings(&w->literal);
  free_fragment(node_at(at + 1));
  switch_rings(&w->literal);
  w->cursor = w->cursor->fr_next;
}

// Raises the next fragment's first line and, with head, appends a head.
void twin_cut(twin_walk* w, std::int32_t raised, const fragment_values* head) {
  std::size_t at = index_of(w->cursor);
  fragment* cut = w->cursor->fr_next;
  fragment* appended = head != nullptr ? append_values(*head) : nullptr;
  cut->fr_first_line = raised;
  reorder_after_cut(&w->order, w->cursor, cut, appended);

  switch_rings(&w->literal);
  if (head != nullptr) append_values(*head);
  node_at(at + 1)->fr_first_line = raised;
  literal_sort_fragments();
  switch_rings(&w->literal);
  expect_linked();
  // The walk stays where it was.
  ASSERT_EQ(index_of(w->cursor), at);
}

void twin_end(twin_walk* w) {
  twin_finish(w);
  switch_rings(&w->literal);
  clear_ring();
  switch_rings(&w->literal);
}

// One random walk: cuts raise the next fragment's first line and may append
// a head, drops free the next fragment.
void walk_both_ways(random_keys* keys, int size, bool sorted_start, int round) {
  std::vector<fragment_values> ring;
  for (int k = 0; k < size; ++k) ring.push_back(keys->make(k, false));
  build_ring(ring);
  if (sorted_start) literal_sort_fragments();
  std::vector<fragment_values> start = ring_values();
  clear_ring();
  twin_walk w;
  twin_start(&w, start);
  int next_id = size;
  // Finishing early would hide what the index forgot: only in some walks.
  bool finish_early = keys->pick(0, 3) == 0;
  for (int step = 0; step < 4 * size && !twin_done(w); ++step) {
    SCOPED_TRACE("round " + std::to_string(round) + " step " +
                 std::to_string(step));
    ASSERT_NO_FATAL_FAILURE(twin_settle(&w));
    if (finish_early && keys->pick(0, 7) == 0) {
      ASSERT_NO_FATAL_FAILURE(twin_finish(&w));
    }
    int roll = keys->pick(0, 9);
    if (roll < 3) {
      twin_advance(&w);
      continue;
    }
    if (roll < 5) {
      twin_drop(&w);
      continue;
    }
    fragment* cut = w.cursor->fr_next;
    std::int32_t raised = cut->fr_first_line + keys->pick(0, 3);
    bool split = keys->pick(0, 2) != 0;
    fragment_values head_values = values_of(cut);
    // The head covers the compared lines; now and then it has any key.
    // Trimming cuts only within the fragment, so its head sorts after it.
    bool any_key = split && raised > head_values.last_line;
    head_values.last_line = raised - 1;
    head_values.start_pos = next_id++;
    any_key = any_key || keys->pick(0, 9) == 0;
    if (any_key) head_values = keys->make(next_id++, false);
    fragment_values cursor_values = values_of(w.cursor);
    ASSERT_NO_FATAL_FAILURE(
        twin_cut(&w, raised, split ? &head_values : nullptr));
    // On a sorted ring and with trimming's kind of head, the cursor still
    // holds its fragment.
    if (sorted_start && !any_key) {
      ASSERT_EQ(values_of(w.cursor), cursor_values);
    }
  }
  twin_end(&w);
}

fragment_values piece(const char* id, std::int32_t first, std::int32_t last) {
  fragment_values v;
  v.name = "A";
  v.path = id;
  v.first_line = first;
  v.last_line = last;
  v.total_lines = 99;
  return v;
}

// The walk settles the last tie run, which turns it and gives the ring
// another last fragment, then frees that one and starts over: the runs it
// meets again must still take the turns that later heads give them.
TEST_F(fast_sort_test, a_walk_that_starts_over_keeps_turning_tie_runs) {
  twin_walk w;
  twin_start(&w, {piece("p", 1, 10), piece("q", 2, 10), piece("u1", 6, 8),
                  piece("u2", 6, 8), piece("t1", 9, 9), piece("t2", 9, 9)});
  fragment_values head = piece("h", 2, 4);
  ASSERT_NO_FATAL_FAILURE(twin_settle(&w));
  ASSERT_NO_FATAL_FAILURE(twin_cut(&w, 5, &head));
  while (w.cursor->fr_next->fr_next != frag_head) {
    ASSERT_NO_FATAL_FAILURE(twin_settle(&w));
    twin_advance(&w);
  }
  ASSERT_NO_FATAL_FAILURE(twin_settle(&w));
  twin_drop(&w);
  ASSERT_EQ(w.cursor, frag_head);
  for (const char* id : {"h2", "h3", "h4"}) {
    ASSERT_NO_FATAL_FAILURE(twin_settle(&w));
    fragment_values another = head;
    another.path = id;
    std::int32_t raised = w.cursor->fr_next->fr_first_line + 1;
    another.first_line = raised - 1;
    another.last_line = raised - 1;
    ASSERT_NO_FATAL_FAILURE(twin_cut(&w, raised, &another));
  }
  while (!twin_done(w)) {
    ASSERT_NO_FATAL_FAILURE(twin_settle(&w));
    twin_advance(&w);
  }
  twin_end(&w);
}

TEST_F(fast_sort_test, trimming_resort_agrees_with_the_exchange_sort) {
  random_keys keys{std::mt19937(31337u)};
  struct shape {
    int rounds;
    int max_size;
    int names;
    int lines;
  };
  const shape shapes[] = {{3000, 8, 1, 3}, {500, 30, 2, 4}, {40, 150, 1, 3}};
  for (const shape& s : shapes) {
    keys.names = s.names;
    keys.lines = s.lines;
    for (int round = 0; round < s.rounds; ++round) {
      int size = keys.pick(2, s.max_size);
      // Mostly sorted rings, as trimming gets them; unsorted ones take the
      // whole sort.
      walk_both_ways(&keys, size, keys.pick(0, 9) != 0, round);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
