#pragma once
// The order that the ring's exchange sort by cmp_order gives, reached
// without its quadratic cost: the whole sort, and the small re-sort that
// trimming needs after each cut. Fragments level on every key keep exactly
// the places the exchange sort gives them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "analysis/fragment.h"

// Puts the ring in the exchange sort's order, moving contents between
// positions as swap_fragments does (links stay). O(n log n); O(n) when the
// ring is sorted already.
void order_ring();

// The exchange sort of the whole ring by cmp_order.
void sort_fragments();

// order_ring for a ring that was sorted before its groups were given: at
// holds it in ring order, and level[i] is nonzero when at[i] is level with
// at[i - 1] on every key but the group. Compares no names.
void order_regrouped_ring(const std::vector<fragment*>& at,
                          const std::vector<std::uint8_t>& level);

// Every key of cmp_order, held by value so that it outlives its fragments;
// the name is interned, and the pool outlives every fragment of the run.
struct order_key {
  std::int64_t group = 0;
  const char* name = nullptr;
  std::int16_t part_count = 0;
  std::int16_t part = 0;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  std::int16_t is_new = 0;
};

// cmp_order's order on keys.
bool operator<(const order_key& a, const order_key& b);

// A run of two or more fragments level on every key, first to last as
// they stand in the ring. It may owe turns (each moves its first fragment
// behind its last): those counted since base, less those that spared it.
struct tie_run {
  fragment* first = nullptr;
  fragment* last = nullptr;
  std::size_t size = 0;
  std::uint64_t base = 0;    // the pass's turn count when last settled
  std::uint64_t spared = 0;  // turns since then that passed it over
};

// What the re-sorts of one trimming walk know about the ring between calls.
// Start each walk with a fresh one.
struct cut_order {
  bool checked = false;              // the ring was found sorted at a cut
  bool indexed = false;              // ties describes the ring after the cursor
  bool settled = false;              // nothing moved since cursor was settled
  const fragment* tail = nullptr;    // the last fragment when we last moved any
  const fragment* cursor = nullptr;  // the cursor when last settled
  std::uint64_t turns = 0;           // split-off heads so far
  std::map<order_key, tie_run> ties;  // every tie run after the cursor
};

// Trimming's re-sort, done lazily. Called as trimming calls them (settle
// before each pair, reorder after each cut, finish when the walk ends),
// they show the walk the fragments where sort_fragments after each cut
// would have put them, and leave the ring as it would have left it.
// Fragments move by relinking, only after the cursor (the cursor's fragment
// and everything before it stay), so the walk's cursor and frag_head keep
// their fragments.

// Before the walk looks at the pair at cursor: gives the cursor's next two
// fragments their places.
void settle_cut_order(cut_order* state, fragment* cursor);

// In place of sort_fragments after a cut: cut is the cursor's next and its
// first line was raised; head, when not null, was just appended at the tail.
// Between calls the ring may only lose fragments the walk has passed. Costs
// the distance cut moves, the distance head moves, and a step per tie run
// between the cursor and head; the exchange sort would also move the first
// fragment of every tie run after head behind its last, which is owed to the
// run until the walk comes near it. The first call, and the first after the
// walk started over, cost a pass over the ring. Falls back to order_ring
// when the ring is not as trimming leaves it.
void reorder_after_cut(cut_order* state, fragment* cursor, fragment* cut,
                       fragment* head);

// When the walk ends, however: gives every fragment its place.
void finish_cut_order(cut_order* state);
