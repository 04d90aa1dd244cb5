#include "analysis/group.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "analysis/order.h"

namespace {

bool continues_tail(const fragment* r, const fragment* q) {
  // Line arithmetic is 32-bit and part arithmetic 16-bit, both wrapping.
  auto gap =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(q->fr_first_line) -
                                static_cast<std::uint32_t>(r->fr_last_line));
  bool near = gap >= 1 && gap <= 3;
  if (cmp_name_parts(r, q) == 0 &&
      q->fr_part == static_cast<std::int16_t>(r->fr_part + 1)) {
    if ((r->fr_last_line == r->fr_total_lines && q->fr_first_line <= 3) ||
        near) {
      return true;
    }
  }
  return cmp_name_part(r, q) == 0 && near;
}

// Starts group number at p and chains onto it, in one pass over the ring,
// every ungrouped fragment that continues the chain's tail. For rings not
// sorted as the driver leaves them.
void chain_group(fragment* p, std::int64_t number) {
  p->fr_group = number;
  const fragment* tail = p;
  fragment* q = frag_head;
  do {
    if (q->fr_group == 0 && continues_tail(tail, q)) {
      q->fr_group = number;
      tail = q;
    }
    q = q->fr_next;
  } while (q != frag_head);
}

// Ungrouped fragments of one name and part count, as they stand in a sorted
// ring, sorted by part and first line: the only ones that can continue each
// other, since both rules of continues_tail want the same name and part
// count.
struct segment {
  std::vector<fragment*>* at;               // the whole ring in order
  const std::vector<std::uint64_t>* lines;  // place_key of each, alike
  std::vector<std::size_t>* skip;           // towards the next ungrouped index
  std::size_t begin;
  std::size_t end;
};

// The first index at or after i whose fragment is not grouped yet.
std::size_t next_ungrouped(std::vector<std::size_t>* skip, std::size_t i) {
  std::vector<std::size_t>& s = *skip;
  while (s[i] != i) {
    s[i] = s[s[i]];
    i = s[i];
  }
  return i;
}

void set_group(const segment& seg, std::size_t i, std::int64_t number) {
  (*seg.at)[i]->fr_group = number;
  (*seg.skip)[i] = i + 1;
}

// (part, first line) as one number in the same order, so that searching
// reads one array and no fragment.
std::uint64_t place_key(std::int16_t part, std::int32_t line) {
  auto p =
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(part) ^ 0x8000u);
  std::uint32_t l = static_cast<std::uint32_t>(line) ^ 0x80000000u;
  return (std::uint64_t{p} << 32) | l;
}

// The first index at or after from (within the segment) whose key is not
// below key; with or_equal, the first whose key is above it. Gallops from
// from: what the chain looks for stands close behind its tail.
std::size_t place_from(const segment& seg, std::size_t from, std::uint64_t key,
                       bool or_equal) {
  const std::uint64_t* lines = seg.lines->data();
  auto before = [lines, key, or_equal](std::size_t i) {
    return or_equal ? lines[i] <= key : lines[i] < key;
  };
  if (from >= seg.end || !before(from)) return from;
  std::size_t low = from;  // before(low)
  std::size_t step = 1;
  while (low + step < seg.end && before(low + step)) {
    low += step;
    step *= 2;
  }
  const std::uint64_t* begin = lines + low + 1;
  const std::uint64_t* end = lines + std::min(low + step, seg.end);
  const std::uint64_t* found = or_equal ? std::upper_bound(begin, end, key)
                                        : std::lower_bound(begin, end, key);
  return static_cast<std::size_t>(found - lines);
}

// Makes *best the first ungrouped index after tail among those whose part
// is part and whose first line lies in [low, high], when it comes before
// *best.
void try_lines(const segment& seg, std::size_t tail, std::int16_t part,
               std::int32_t low, std::int32_t high, std::size_t* best) {
  std::size_t from = place_from(seg, tail + 1, place_key(part, low), false);
  std::size_t to = place_from(seg, from, place_key(part, high), true);
  if (from >= to) return;
  std::size_t i = next_ungrouped(seg.skip, from);
  if (i < to && i < *best) *best = i;
}

std::int32_t add32(std::int32_t n, std::uint32_t k) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + k);
}

// The chaining of one segment, as chain_group's pass over the whole ring
// would do it: from the tail on, the first ungrouped fragment that
// continues it joins, and the search goes on behind it.
std::int64_t chain_segment(const segment& seg, std::int64_t next_group) {
  constexpr std::int32_t k_min = std::numeric_limits<std::int32_t>::min();
  for (std::size_t p = seg.begin; p < seg.end; ++p) {
    if ((*seg.at)[p]->fr_group != 0) continue;
    set_group(seg, p, next_group);
    std::size_t tail = p;
    for (;;) {
      const fragment* r = (*seg.at)[tail];
      // Mostly the next ungrouped fragment is the one: being first, it
      // needs no search.
      std::size_t next = next_ungrouped(seg.skip, tail + 1);
      if (next < seg.end && continues_tail(r, (*seg.at)[next])) {
        set_group(seg, next, next_group);
        tail = next;
        continue;
      }
      // Every search looks behind the tail for an ungrouped fragment, and
      // there is none left there.
      if (next >= seg.end) break;
      // The search finds the first ungrouped fragment after the tail that
      // continues it, and next does not: often the one after next does,
      // next being a head split off by trimming.
      const std::size_t after = next_ungrouped(seg.skip, next + 1);
      if (after < seg.end && continues_tail(r, (*seg.at)[after])) {
        set_group(seg, after, next_group);
        tail = after;
        continue;
      }
      auto next_part = static_cast<std::int16_t>(r->fr_part + 1);
      std::size_t best = seg.end;
      if (r->fr_last_line <= std::numeric_limits<std::int32_t>::max() - 3) {
        // The three lines after it, unwrapped, are one range of the segment.
        std::int32_t line = r->fr_last_line;
        try_lines(seg, tail, r->fr_part, line + 1, line + 3, &best);
        try_lines(seg, tail, next_part, line + 1, line + 3, &best);
      } else {
        for (std::uint32_t k = 1; k <= 3; ++k) {
          std::int32_t line = add32(r->fr_last_line, k);
          try_lines(seg, tail, r->fr_part, line, line, &best);
          try_lines(seg, tail, next_part, line, line, &best);
        }
      }
      if (r->fr_last_line == r->fr_total_lines) {
        try_lines(seg, tail, next_part, k_min, 3, &best);
      }
      if (best == seg.end) break;
      set_group(seg, best, next_group);
      tail = best;
    }
    ++next_group;
  }
  return next_group;
}

// The ring in order when it is sorted and nothing is grouped yet, as the
// driver hands it over, with *level saying for each fragment whether it is
// level with the one before it; empty otherwise.
std::vector<fragment*> ready_ring(std::vector<std::uint8_t>* level) {
  std::vector<fragment*> at;
  fragment* f = frag_head;
  do {
    int c = at.empty() ? -1 : cmp_order(at.back(), f);
    if (f->fr_group != 0 || c > 0) {
      level->clear();
      return {};
    }
    at.push_back(f);
    level->push_back(c == 0);
    f = f->fr_next;
  } while (f != frag_head);
  return at;
}

// Frees every group that holds no fragment from a log file.
void drop_groups_without_new(std::int64_t groups) {
  // Only the numbers this pass handed out; a ring that came with groups
  // keeps those.
  auto numbered = [groups](const fragment* f) {
    return f->fr_group >= 1 && f->fr_group <= groups;
  };
  std::vector<bool> has_new(static_cast<std::size_t>(groups) + 1, false);
  std::size_t count = 0;
  fragment* f = frag_head;
  do {
    if (f->fr_is_new != 0 && numbered(f)) {
      has_new[static_cast<std::size_t>(f->fr_group)] = true;
    }
    ++count;
    f = f->fr_next;
  } while (f != frag_head);

  f = frag_head;
  for (std::size_t i = 0; i < count; ++i) {
    fragment* next = f->fr_next;
    if (numbered(f) && !has_new[static_cast<std::size_t>(f->fr_group)]) {
      // Its lines go into no new file, so the file that holds them stays.
      keep_file(f->fr_path);
      free_fragment(f);
    }
    f = next;
  }
}

}  // namespace

void group_fragments() {
  if (frag_head == nullptr) return;
  drop_groups_without_new(number_groups());
}

std::int64_t number_groups() {
  if (frag_head == nullptr) return 0;
  std::int64_t next_group = 1;
  std::vector<std::uint8_t> level;
  std::vector<fragment*> at = ready_ring(&level);
  if (!at.empty()) {
    std::vector<std::size_t> skip(at.size() + 1);
    std::iota(skip.begin(), skip.end(), std::size_t{0});
    std::vector<std::uint64_t> lines(at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
      lines[i] = place_key(at[i]->fr_part, at[i]->fr_first_line);
    }
    std::size_t begin = 0;
    while (begin < at.size()) {
      std::size_t end = begin + 1;
      while (end < at.size() && cmp_name_parts(at[begin], at[end]) == 0) ++end;
      next_group =
          chain_segment(segment{&at, &lines, &skip, begin, end}, next_group);
      begin = end;
    }
    order_regrouped_ring(at, level);
  } else {
    fragment* p = frag_head;
    do {
      if (p->fr_group == 0) {
        chain_group(p, next_group);
        ++next_group;
      }
      p = p->fr_next;
    } while (p != frag_head);
    sort_fragments();
  }
  return next_group - 1;
}
