#pragma once
// The exchange sort's order without its quadratic cost: for the whole
// ring, and for the small re-sort that trimming needs after each cut. Level
// fragments end exactly where the exchange sort puts them.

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
// holds it in ring order, and level[i] is nonzero when at[i] and at[i - 1]
// are equal on every key but the group. Compares no names.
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

// A tie run, first to last as it stands in the ring. Its owed turns are
// those counted since base, less those that passed it over.
struct tie_run {
  fragment* first = nullptr;
  fragment* last = nullptr;
  std::size_t size = 0;
  std::uint64_t base = 0;    // the walk's turn count when it last took them
  std::uint64_t spared = 0;  // turns since then that passed it over
};

// What the re-sorts of one trimming walk know about the ring between calls.
// Start each walk with a fresh one.
struct cut_order {
  bool checked = false;              // the ring was found sorted at a cut
  bool indexed = false;              // ties describes the ring after the cursor
  bool settled = false;              // nothing moved since the last settle
  const fragment* tail = nullptr;    // the last fragment when we last moved any
  const fragment* cursor = nullptr;  // the cursor when last settled
  std::uint64_t turns = 0;           // turns counted: one per head
  std::map<order_key, tie_run> ties;  // every tie run after the cursor
};

// Trimming's re-sort, done lazily. Called in trimming's order (settle
// before each pair, reorder after each cut, finish when the walk ends), the
// three below show the walk every fragment where sort_fragments after each
// cut would have put it, and leave the ring as that would have left it.
// Fragments move by relinking, and only those after the cursor, so the
// cursor and frag_head keep pointing at the same fragments.

// Before the walk compares the pair at cursor: the tie runs that reach the
// two fragments after the cursor take their owed turns, so that those two
// stand where the sort puts them.
void settle_cut_order(cut_order* state, fragment* cursor);

// Instead of sort_fragments after a cut: cut is the cursor's next and its
// first line was raised; head, when not null, was just appended at the tail.
// Between calls the ring may only lose fragments the walk has passed. Costs
// the distance cut moves, the distance head moves, and a step per tie run
// between the cursor and head: the turn that head gives every tie run after
// it is only counted, owed until the walk comes near the run. The first
// call, and the first after the walk started over, cost a pass over the
// ring. Falls back to order_ring when the ring is not as trimming leaves it.
void reorder_after_cut(cut_order* state, fragment* cursor, fragment* cut,
                       fragment* head);

// When the walk ends, however it ends: every tie run takes its owed turns,
// so that every fragment stands where the sort puts it.
void finish_cut_order(cut_order* state);
