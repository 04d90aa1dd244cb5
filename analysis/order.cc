#include "analysis/order.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/sort_keys.h"

// Why the exchange sort (for each i, for each j after it, exchange when i
// sorts after j) can be had in O(n log n): call a set of fragments level
// with each other a tie class. The classes end up in ascending order.
// Within a class, the fragments of classes above it never matter, and of
// the fragments below it only how many stand between its members does.
// Walking the original ring, a class's final order is a queue that takes
// each member at its back and, at each fragment that sorts before the
// class, moves its front member to its back (when it holds any). The ring
// A, A', x with x before A = A' gives [A], [A, A'], then x: [A', A].

namespace {

template <typename T>
int sign_of(T a, T b) {
  return (a > b) - (a < b);
}

// cmp_order's keys after the name, for either form of the keys.
template <typename Key>
int compare_after_name(const Key& a, const Key& b) {
  int c = sign_of(a.part_count, b.part_count);
  if (c != 0) return c;
  c = sign_of(a.part, b.part);
  if (c != 0) return c;
  c = sign_of(a.first_line, b.first_line);
  if (c != 0) return c;
  c = sign_of(b.last_line, a.last_line);
  if (c != 0) return c;
  return sign_of(a.is_new, b.is_new);
}

int compare_keys(const order_key& a, const order_key& b) {
  int c = sign_of(a.group, b.group);
  if (c != 0) return c;
  // Interned: one address for one text.
  if (a.name != b.name) {
    c = std::strcmp(a.name, b.name);
    if (c != 0) return c;
  }
  return compare_after_name(a, b);
}

int compare_to_key(const fragment* f, const order_key& k) {
  int c = sign_of(f->fr_group, k.group);
  if (c != 0) return c;
  if (f->fr_name != k.name) {
    c = std::strcmp(f->fr_name, k.name);
    if (c != 0) return c;
  }
  c = sign_of(f->fr_part_count, k.part_count);
  if (c != 0) return c;
  c = sign_of(f->fr_part, k.part);
  if (c != 0) return c;
  c = sign_of(f->fr_first_line, k.first_line);
  if (c != 0) return c;
  c = sign_of(k.last_line, f->fr_last_line);
  if (c != 0) return c;
  return sign_of(f->fr_is_new, k.is_new);
}

// One key as an unsigned number in the same order.
std::uint64_t signed_order(std::int64_t v) {
  return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

order_key key_of(const fragment* f) {
  return order_key{f->fr_group, f->fr_name,       f->fr_part_count,
                   f->fr_part,  f->fr_first_line, f->fr_last_line,
                   f->fr_is_new};
}

// Counts over 0..size-1, for prefix sums and for finding the k-th one.
struct fenwick {
  std::vector<std::uint32_t> tree;  // 1-based
};

void fenwick_reset(fenwick* f, std::size_t size) {
  f->tree.assign(size + 1, 0);
}

void fenwick_add(fenwick* f, std::size_t at, std::uint32_t n) {
  for (std::size_t i = at + 1; i < f->tree.size(); i += i & (~i + 1)) {
    f->tree[i] += n;
  }
}

// Sum over 0..end-1.
std::uint32_t fenwick_sum(const fenwick& f, std::size_t end) {
  std::uint32_t sum = 0;
  for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += f.tree[i];
  return sum;
}

// The index holding the (k+1)-th one, when every count is 0 or 1.
std::size_t fenwick_find(const fenwick& f, std::uint32_t k) {
  std::size_t at = 0;
  std::size_t step = 1;
  while (step * 2 < f.tree.size()) step *= 2;
  for (; step > 0; step /= 2) {
    if (at + step < f.tree.size() && f.tree[at + step] <= k) {
      at += step;
      k -= f.tree[at];
    }
  }
  return at;
}

// The final order of one tie class from where its members stood. members:
// their original indices, ascending; between[j]: how many fragments of lower
// classes stand after member j and before member j+1 (after the last: up to
// the end). Each member goes into the queue at its back, which in a plain
// list with a moving start is "insert at the start's index"; the positions
// are resolved backwards, each member taking the free slot its insertion
// index names. O(m log m) however the fragments lie.
void order_tie_class(std::vector<std::size_t>* members,
                     const std::vector<std::uint32_t>& between,
                     fenwick* slots) {
  std::size_t m = members->size();
  bool moved = false;
  for (std::size_t j = 0; j < m && !moved; ++j) {
    moved = between[j] % (j + 1) != 0;
  }
  if (!moved) return;  // every turn was whole: the queue kept its order

  std::vector<std::size_t> insert_at(m);
  std::size_t start = 0;
  for (std::size_t j = 0; j < m; ++j) {
    insert_at[j] = start;
    start = (start + 1 + between[j]) % (j + 1);
  }
  fenwick_reset(slots, m);
  for (std::size_t i = 0; i < m; ++i) fenwick_add(slots, i, 1);
  std::vector<std::size_t> list(m);
  for (std::size_t j = m; j-- > 0;) {
    std::size_t slot =
        fenwick_find(*slots, static_cast<std::uint32_t>(insert_at[j]));
    list[slot] = (*members)[j];
    fenwick_add(slots, slot, ~0u);  // minus one, wrapping
  }
  for (std::size_t i = 0; i < m; ++i) (*members)[i] = list[(start + i) % m];
}

void unlink_fragment(fragment* f) {
  f->fr_prev->fr_next = f->fr_next;
  f->fr_next->fr_prev = f->fr_prev;
}

// Links f in just before at.
void link_before(fragment* f, fragment* at) {
  f->fr_prev = at->fr_prev;
  f->fr_next = at;
  at->fr_prev->fr_next = f;
  at->fr_prev = f;
}

// Records every tie run in from..stop (stop excluded) that sorts after
// floor, owing nothing.
void index_ties(cut_order* state, fragment* from, const fragment* stop,
                const order_key& floor) {
  state->ties.clear();
  fragment* f = from;
  while (f != stop) {
    fragment* last = f;
    std::size_t size = 1;
    while (last->fr_next != stop && cmp_order(last, last->fr_next) == 0) {
      last = last->fr_next;
      ++size;
    }
    if (size >= 2) {
      order_key key = key_of(f);
      if (floor < key) {
        state->ties.emplace_hint(state->ties.end(), std::move(key),
                                 tie_run{f, last, size, state->turns, 0});
      }
    }
    f = last->fr_next;
  }
}

// Whether the ring from frag_head up to stop (excluded; frag_head itself
// means the whole ring), cut left out, is sorted by cmp_order; when it is,
// ties holds what index_ties from cut's next would record. One pass, since
// both compare the same neighbours.
bool sorted_and_indexed(cut_order* state, const fragment* cut,
                        const fragment* stop, const order_key& floor) {
  state->ties.clear();
  const fragment* previous = nullptr;
  bool past_cut = false;       // f stands after cut
  bool previous_past = false;  // previous stands after cut
  fragment* run_first = nullptr;
  fragment* run_last = nullptr;
  std::size_t run_size = 0;
  auto close_run = [&]() {
    if (run_size < 2) return;
    order_key key = key_of(run_first);
    if (floor < key) {
      state->ties.emplace_hint(
          state->ties.end(), key,
          tie_run{run_first, run_last, run_size, state->turns, 0});
    }
  };
  fragment* f = frag_head;
  do {
    if (f == cut) {
      past_cut = true;
    } else {
      int c = previous != nullptr ? cmp_order(previous, f) : -1;
      if (c > 0) return false;
      if (past_cut) {
        if (previous_past && c == 0) {
          run_last = f;
          ++run_size;
        } else {
          close_run();
          run_first = f;
          run_last = f;
          run_size = 1;
        }
      }
      previous = f;
      previous_past = past_cut;
    }
    f = f->fr_next;
  } while (f != stop);
  close_run();
  return true;
}

// Makes the run's owed turns, each moving its first fragment behind its
// last. A round of as many turns as it has fragments changes nothing, so
// fewer than that are made.
void settle_run(cut_order* state, tie_run* run) {
  std::uint64_t owed = (state->turns - run->base - run->spared) % run->size;
  for (std::uint64_t k = 0; k < owed; ++k) {
    fragment* first = run->first;
    fragment* second = first->fr_next;
    unlink_fragment(first);
    link_before(first, run->last->fr_next);
    run->first = second;
    run->last = first;
  }
  run->base = state->turns;
  run->spared = 0;
  // A run at the end may have a new last fragment.
  if (owed != 0) state->tail = frag_head->fr_prev;
}

void settle_all(cut_order* state) {
  for (auto& [key, run] : state->ties) settle_run(state, &run);
}

// The tie run of the fragments level with f; null when ties holds none.
tie_run* run_of(cut_order* state, const fragment* f) {
  auto found = state->ties.find(key_of(f));
  return found == state->ties.end() ? nullptr : &found->second;
}

// Moves the contents of at into key order (by_key: the indices into at in
// key order, ties by index; starts: a 1 where each tie class begins), each
// class in the exchange sort's order.
void order_by_keys(const std::vector<fragment*>& at,
                   std::vector<std::uint32_t>* by_key_in,
                   const std::vector<std::uint8_t>& starts) {
  std::vector<std::uint32_t>& by_key = *by_key_in;
  std::size_t n = at.size();
  // class_start[c]: the first place of class c in by_key, which is also how
  // many fragments sort before it.
  std::vector<std::size_t> class_start;
  bool ties = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (starts[k] != 0) {
      class_start.push_back(k);
    } else {
      ties = true;
    }
  }
  std::size_t classes = class_start.size();
  class_start.push_back(n);

  if (ties) {
    std::vector<std::uint32_t> class_of(n);  // by original index
    for (std::size_t c = 0; c < classes; ++c) {
      for (std::size_t k = class_start[c]; k < class_start[c + 1]; ++k) {
        class_of[by_key[k]] = static_cast<std::uint32_t>(c);
      }
    }
    // below[i]: how many fragments of lower classes stand before index i.
    std::vector<std::uint32_t> below(n);
    fenwick counts;
    fenwick_reset(&counts, classes);
    for (std::size_t i = 0; i < n; ++i) {
      below[i] = fenwick_sum(counts, class_of[i]);
      fenwick_add(&counts, class_of[i], 1);
    }

    std::vector<std::size_t> members;
    std::vector<std::uint32_t> between;
    fenwick slots;
    for (std::size_t c = 0; c < classes; ++c) {
      std::size_t begin = class_start[c];
      std::size_t end = class_start[c + 1];
      if (end - begin < 2) continue;
      members.assign(by_key.begin() + static_cast<std::ptrdiff_t>(begin),
                     by_key.begin() + static_cast<std::ptrdiff_t>(end));
      between.resize(members.size());
      for (std::size_t j = 0; j < members.size(); ++j) {
        std::uint32_t next = j + 1 < members.size()
                                 ? below[members[j + 1]]
                                 : static_cast<std::uint32_t>(begin);
        between[j] = next - below[members[j]];
      }
      order_tie_class(&members, between, &slots);
      for (std::size_t j = 0; j < members.size(); ++j) {
        by_key[begin + j] = static_cast<std::uint32_t>(members[j]);
      }
    }
  }

  // Only the positions that change take other contents; they give theirs.
  // Left uninitialised: only those are read.
  std::unique_ptr<fragment[]> contents(new fragment[n]);
  for (std::size_t k = 0; k < n; ++k) {
    if (by_key[k] != k) contents[k] = *at[k];
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (by_key[k] == k) continue;
    fragment* next = at[k]->fr_next;
    fragment* prev = at[k]->fr_prev;
    *at[k] = contents[by_key[k]];
    at[k]->fr_next = next;
    at[k]->fr_prev = prev;
  }
}

}  // namespace

bool operator<(const order_key& a, const order_key& b) {
  return compare_keys(a, b) < 0;
}

void order_ring() {
  if (frag_head == nullptr) return;
  std::vector<fragment*> at;
  fragment* f = frag_head;
  bool sorted = true;
  do {
    if (!at.empty() && sorted && cmp_order(at.back(), f) > 0) sorted = false;
    at.push_back(f);
    f = f->fr_next;
  } while (f != frag_head);
  if (sorted) return;

  std::size_t n = at.size();
  std::vector<std::uint32_t> by_key(n);
  std::vector<std::uint8_t> starts(n);
  sort_keys(at, &by_key, &starts);
  order_by_keys(at, &by_key, starts);
}

// The exchange sort's result (for each i, for each j after it, exchange
// when i sorts after j), which decides which of two level fragments later
// passes keep; reached in O(n log n).
void sort_fragments() { order_ring(); }

void order_regrouped_ring(const std::vector<fragment*>& at,
                          const std::vector<std::uint8_t>& level) {
  std::size_t n = at.size();
  if (n == 0) return;
  // Sorted but for the groups: sorted when they do not fall.
  std::uint64_t low = ~std::uint64_t{0};
  std::uint64_t high = 0;
  bool sorted = true;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t g = signed_order(at[i]->fr_group);
    if (i > 0 && g < signed_order(at[i - 1]->fr_group)) sorted = false;
    low = std::min(low, g);
    high = std::max(high, g);
  }
  if (sorted) return;
  if (high - low > 4 * static_cast<std::uint64_t>(n)) {
    order_ring();
    return;
  }
  // The key order is the ring order within each group, had by counting;
  // two fragments of a group are level when every neighbour between them
  // in the ring was.
  std::vector<std::uint32_t> count(static_cast<std::size_t>(high - low) + 2);
  for (const fragment* f : at) {
    ++count[static_cast<std::size_t>(signed_order(f->fr_group) - low) + 1];
  }
  for (std::size_t g = 1; g < count.size(); ++g) count[g] += count[g - 1];
  std::vector<std::uint32_t> by_key(n);
  std::vector<std::uint32_t> block(n);
  std::uint32_t blocks = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && level[i] == 0) ++blocks;
    block[i] = blocks;
    auto g = static_cast<std::size_t>(signed_order(at[i]->fr_group) - low);
    by_key[count[g]++] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint8_t> starts(n);
  for (std::size_t k = 0; k < n; ++k) {
    starts[k] = k == 0 ||
                at[by_key[k - 1]]->fr_group != at[by_key[k]]->fr_group ||
                block[by_key[k - 1]] != block[by_key[k]];
  }
  order_by_keys(at, &by_key, starts);
}

// Why the steps below give the exchange sort's result, from the queue rule
// above, when the ring was sorted before trimming raised cut's first line
// and appended head: cut's class is the only one with a lower fragment
// after a member, and only cut stands before them, so cut goes to just
// before its first equal (or the first fragment after it); nothing else
// moves. head, last in the ring, goes behind its equals, and turns the queue
// of every class above it once: each tie run after it has its first
// fragment moved behind its last. Doing the two one after the other gives
// what one sort of both gives. The turns are only counted here: a run takes
// them when the walk comes within two fragments of it, when a fragment
// joins or leaves it, or when the walk ends.

void settle_cut_order(cut_order* state, fragment* cursor) {
  // Back at frag_head after being past it: the walk started over, having
  // freed the last fragment, and had settled and passed every run.
  if (cursor == frag_head && state->cursor != nullptr &&
      state->cursor != frag_head) {
    state->ties.clear();
    state->indexed = false;
  }
  // Trimming settles again after each cut, which settled already.
  if (state->settled && cursor == state->cursor) return;
  state->cursor = cursor;
  if (!state->indexed) return;
  // Runs the cursor has reached were settled on the way and are never
  // turned again (head always sorts after the cursor); they may hold freed
  // fragments.
  while (!state->ties.empty() &&
         compare_to_key(cursor, state->ties.begin()->first) >= 0) {
    state->ties.erase(state->ties.begin());
  }
  state->settled = true;
  if (state->ties.empty()) return;
  // The ring after the cursor is sorted and each run holds every fragment
  // level with its key there: the lowest run reaches the next two fragments
  // only when it starts at one of them.
  const fragment* next = cursor->fr_next;
  if (next == frag_head) return;
  const fragment* lowest = state->ties.begin()->second.first;
  if (lowest != next &&
      (next->fr_next == frag_head || lowest != next->fr_next)) {
    return;
  }
  // The next fragment's run first: settling it may change the one after.
  for (int ahead = 1; ahead <= 2; ++ahead) {
    const fragment* f = cursor->fr_next;
    if (ahead == 2 && f != frag_head) f = f->fr_next;
    if (f == frag_head) return;
    for (auto& [key, run] : state->ties) {
      if (compare_to_key(f, key) < 0) break;
      settle_run(state, &run);
    }
  }
}

void finish_cut_order(cut_order* state) {
  state->settled = false;
  if (state->indexed) settle_all(state);
  state->ties.clear();
  state->indexed = false;
}

void reorder_after_cut(cut_order* state, fragment* cursor, fragment* cut,
                       fragment* head) {
  state->settled = false;
  fragment* tail = frag_head->fr_prev;
  bool usable = cursor->fr_next == cut && cut != frag_head &&
                (head == nullptr || (head == tail && head != cut &&
                                     head != cursor && head != frag_head)) &&
                cmp_order(cursor, cut) <= 0 &&
                (head == nullptr || cmp_order(cursor, head) <= 0);
  // The fragments that were there before the cut, head left out.
  fragment* rest_end = head != nullptr ? head->fr_prev : tail;
  fragment* stop = rest_end->fr_next;
  order_key floor = key_of(cursor);
  bool fresh = false;  // ties describes the ring after the cut already
  if (usable && !state->checked) {
    usable = sorted_and_indexed(state, cut, stop, floor);
    state->checked = usable;
    fresh = usable;
  }
  if (!usable) {
    // The whole sort must see the ring as it stands.
    finish_cut_order(state);
    order_ring();
    return;
  }

  if (!fresh) {
    if (!state->indexed || state->tail != rest_end) {
      // Indexed anew after a whole sort, and after the walk started over
      // when it freed the last fragment (by then it had settled and passed
      // every run), which a walk that does not settle leaves unnoticed.
      index_ties(state, cut->fr_next, stop, floor);
    } else {
      while (!state->ties.empty() && !(floor < state->ties.begin()->first)) {
        state->ties.erase(state->ties.begin());
      }
      // cut leaves its old run, which it led (the run is settled: cut was the
      // cursor's next).
      if (!state->ties.empty() && state->ties.begin()->second.first == cut) {
        tie_run& run = state->ties.begin()->second;
        settle_run(state, &run);
        run.first = cut->fr_next;
        if (--run.size < 2) state->ties.erase(state->ties.begin());
      }
    }
  }

  if (head != nullptr) unlink_fragment(head);

  fragment* at = cut->fr_next;
  while (at != frag_head && cmp_order(at, cut) < 0) at = at->fr_next;
  bool joins =
      at != frag_head && cmp_order(at, cut) == 0 && floor < key_of(cut);
  tie_run* run = joins ? run_of(state, cut) : nullptr;
  if (run != nullptr) {
    settle_run(state, run);
    at = run->first;
  }
  if (at != cut->fr_next) {
    unlink_fragment(cut);
    link_before(cut, at);
  }
  if (run != nullptr) {
    run->first = cut;
    ++run->size;
  } else if (joins) {
    state->ties.emplace(key_of(cut), tie_run{cut, at, 2, state->turns, 0});
  }

  if (head != nullptr) {
    fragment* before = cursor->fr_next;
    while (before != frag_head && cmp_order(before, head) <= 0) {
      before = before->fr_next;
    }
    order_key key = key_of(head);
    fragment* equal = before->fr_prev;
    bool level = cmp_order(equal, head) == 0 && floor < key;
    tie_run* equals = level ? run_of(state, head) : nullptr;
    if (equals != nullptr) settle_run(state, equals);
    link_before(head, before);
    if (equals != nullptr) {
      equals->last = head;
      ++equals->size;
    } else if (level) {
      state->ties.emplace(key, tie_run{equal, head, 2, state->turns, 0});
    }
    // Every run that sorts after head owes one turn more.
    ++state->turns;
    for (auto& [run_key, r] : state->ties) {
      if (key < run_key) break;
      ++r.spared;
    }
  }

  state->tail = frag_head->fr_prev;
  state->indexed = true;
  settle_cut_order(state, cursor);
}
