#include "analysis/trim.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "analysis/fragment.h"
#include "analysis/order.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "scan/line_class.h"
#include "scan/line_reader.h"
#include "scan/line_runs.h"

namespace {

std::int32_t next32(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
}

// n + lines, wrapping as next32 does line by line.
std::int32_t add32(std::int32_t n, std::size_t lines) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) +
                                   static_cast<std::uint32_t>(lines));
}

std::int32_t previous32(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - 1u);
}

bool is_separator(line_kind kind) {
  return kind == line_kind::separator || kind == line_kind::labelled_separator;
}

// The line as the line reader stores it: text up to a NUL, or the whole
// line and its newline.
struct stored_line {
  const char* text;
  std::size_t size;
  bool newline;
};

stored_line as_stored(const line_view& line) {
  if (line.has_nul) return {line.text, std::strlen(line.text), false};
  return {line.text, line.size, line.newline};
}

// Moves file past its next line when that line, as the reader would store
// it, is like: a whole line that holds no NUL. False, the file untouched,
// otherwise or when the buffer does not hold the whole line. like's text
// holds no line end and no Ctrl-Z, and fewer bytes than the line limit, so
// equal bytes before a line end are read as the same line.
bool take_same_line(input_file* file, const line_view& like) {
  if (like.has_nul || !like.newline) return false;
  const std::size_t size = like.size;
  // The byte after a CR lies in the buffer too.
  if (file->len - file->cur <= size + 1) return false;
  const char* p = file->buf + file->cur;
  const char end = p[size];
  if (end != '\n' && end != '\r') return false;
  if (std::memcmp(p, like.text, size) != 0) return false;
  file->cur += size + 1 + ((end == '\r') & (p[size + 1] == '\n'));
  return true;
}

bool same_line(const line_view& a, const line_view& b) {
  const stored_line x = as_stored(a);
  const stored_line y = as_stored(b);
  return x.size == y.size && x.newline == y.newline &&
         std::memcmp(x.text, y.text, x.size) == 0;
}

// A file kept open while the next pairs read the same path: an earlier
// fragment is often compared with several later ones in turn, and a later
// fragment becomes the next earlier one. Paths here are the fragments'
// interned ones, which outlive the pass: one text, one address.
struct held_file {
  input_file file;
  const char* path = nullptr;
};

bool holds(const held_file& held, const char* path) {
  return held.file.fd >= 0 && held.path == path;
}

// Makes held hold path open; false when it cannot be opened. The cache
// keeps the descriptors of the pass, so a path met again is not opened
// again.
bool hold(input_cache* inputs, held_file* held, const char* path) {
  if (holds(*held, path)) return true;
  release_cached_input(inputs, &held->file);
  if (!open_cached_input(inputs, &held->file, path)) return false;
  held->path = path;
  return true;
}

// A point that reading an earlier fragment from its start reaches: before
// its ish line `line`, at pos, having met `marks` separator lines.
struct reached_point {
  std::int32_t line = 0;
  std::int64_t pos = 0;
  std::size_t marks = 0;
};

// What reading one earlier fragment from its start gave. It depends on the
// file's bytes and the fragment's start alone, so it is keyed by them and
// holds whatever fragment now stands there.
struct earlier_reading {
  bool known = false;
  const char* path = nullptr;  // interned
  std::int64_t start_pos = 0;
  std::int32_t first_line = 0;
  // Where the last pair's overlap began and where its comparison ended.
  reached_point overlap;
  reached_point compared;
  bool has_overlap = false;
  bool has_compared = false;
};

bool same_start(const earlier_reading& r, const fragment* a) {
  return r.known && r.start_pos == a->fr_start_pos &&
         r.first_line == a->fr_first_line && r.path == a->fr_path;
}

// The furthest known point of a's reading at or before ish line target; a's
// start when none is known. What was known of another start is forgotten.
reached_point best_point(earlier_reading* r, const fragment* a,
                         std::int32_t target) {
  if (!same_start(*r, a)) {
    r->known = true;
    r->path = a->fr_path;
    r->start_pos = a->fr_start_pos;
    r->first_line = a->fr_first_line;
    r->has_overlap = false;
    r->has_compared = false;
  }
  reached_point best{a->fr_first_line, a->fr_start_pos, 0};
  for (const auto& [has, p] : {std::pair{r->has_overlap, r->overlap},
                               std::pair{r->has_compared, r->compared}}) {
    if (has && p.line <= target && p.line > best.line) best = p;
  }
  return best;
}

// What a pair's examination reads of one fragment: its lines from its start
// up to its last one.
struct span_key {
  std::uintptr_t path = 0;  // the interned path's address
  std::int64_t start_pos = 0;
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  auto operator<=>(const span_key&) const = default;
};

span_key span_of(const fragment* f) {
  return {reinterpret_cast<std::uintptr_t>(f->fr_path), f->fr_start_pos,
          f->fr_first_line, f->fr_last_line};
}

struct pair_key {
  span_key earlier;
  span_key later;
  auto operator<=>(const pair_key&) const = default;
};

// Pairs keyed by both spans, with a count of marks: the pairs in a list,
// found through open addressing in a table of their hashes that doubles
// when half full. It is looked up at every step of the walk, and most
// steps find nothing: a slot's hash settles most of them without reading
// the pair.
struct advancing_pairs {
  struct entry {
    pair_key key;
    std::size_t marks = 0;
  };
  struct slot {
    std::uint64_t hash = 0;
    std::size_t entry = 0;  // 0 when free, else 1 + the entry's index
  };
  std::vector<entry> entries;
  std::vector<slot> slots;  // a power of two of them, or none
};

std::uint64_t mixed(std::uint64_t h, std::uint64_t v) {
  constexpr std::uint64_t k_mul = 0x9e3779b97f4a7c15u;
  h = (h ^ v) * k_mul;
  return h ^ (h >> 29);
}

std::uint64_t lines_word(const span_key& s) {
  return std::uint64_t{static_cast<std::uint32_t>(s.first_line)} << 32 |
         static_cast<std::uint32_t>(s.last_line);
}

std::uint64_t hash_of(const pair_key& k) {
  std::uint64_t h = mixed(0, k.earlier.path);
  h = mixed(h, static_cast<std::uint64_t>(k.earlier.start_pos));
  h = mixed(h, lines_word(k.earlier));
  h = mixed(h, k.later.path);
  h = mixed(h, static_cast<std::uint64_t>(k.later.start_pos));
  return mixed(h, lines_word(k.later));
}

// The slot that holds key, or the free one where it would go; slots must
// not be empty.
advancing_pairs::slot* slot_of(advancing_pairs* t, const pair_key& key,
                               std::uint64_t hash) {
  const std::size_t mask = t->slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    advancing_pairs::slot& s = t->slots[i];
    if (s.entry == 0) return &s;
    if (s.hash == hash && t->entries[s.entry - 1].key == key) return &s;
  }
}

// The marks known for key, or nullptr.
const std::size_t* known_marks(advancing_pairs* t, const pair_key& key) {
  if (t->entries.empty()) return nullptr;
  const advancing_pairs::slot* s = slot_of(t, key, hash_of(key));
  return s->entry != 0 ? &t->entries[s->entry - 1].marks : nullptr;
}

// A large walk keeps several hundred pairs: room for them at once costs
// less than growing to it.
constexpr std::size_t k_first_slots = 2048;

// Adds key with its marks; a key already there keeps its own.
void add_advancing(advancing_pairs* t, const pair_key& key, std::size_t marks) {
  if (2 * (t->entries.size() + 1) > t->slots.size()) {
    std::vector<advancing_pairs::slot> old = std::move(t->slots);
    t->slots.assign(old.empty() ? k_first_slots : 2 * old.size(), {});
    const std::size_t mask = t->slots.size() - 1;
    for (const advancing_pairs::slot& s : old) {
      if (s.entry == 0) continue;
      std::size_t i = s.hash & mask;
      while (t->slots[i].entry != 0) i = (i + 1) & mask;
      t->slots[i] = s;
    }
  }
  const std::uint64_t hash = hash_of(key);
  advancing_pairs::slot* s = slot_of(t, key, hash);
  if (s->entry != 0) return;
  t->entries.push_back({key, marks});
  *s = {hash, t->entries.size()};
}

struct pass_state {
  input_cache inputs;
  held_file earlier;
  held_file later;
  earlier_reading reading;
  // Pairs that come again and leave the ring as it is, with the marks their
  // examination prints: an earlier fragment against the head just split off
  // from its neighbour reads the very lines that made the split, and the
  // walk may start over.
  advancing_pairs advancing;
  char a_line[k_line_limit];
  char b_line[k_line_limit];

  pass_state() = default;
  pass_state(const pass_state&) = delete;
  pass_state& operator=(const pass_state&) = delete;
  // The files go back to the cache before it closes, however the pass ends.
  ~pass_state() {
    release_cached_input(&inputs, &earlier.file);
    release_cached_input(&inputs, &later.file);
  }
};

// Reading a fragment on from pos mostly goes to its end: one read of that
// much, with the line's worth the reader looks ahead, costs less than
// reads that grow from a page.
void expect_rest(input_file* file, std::int64_t pos, std::int64_t end) {
  if (end > pos) {
    expect_input(file, static_cast<std::size_t>(end - pos) + k_line_limit + 1);
  }
}

enum class step { advance, stay, dropped, stop };

// Whether the comparison takes the pair of lines numbered a_number in a and
// b_number in b.
bool in_comparison(const fragment* a, const fragment* b, std::int32_t a_number,
                   std::int32_t b_number) {
  return b_number <= b->fr_last_line && a_number <= a->fr_last_line &&
         b_number <= a->fr_last_line;
}

// How many pairs the comparison takes on from there when nothing stops it,
// as long as the numbers do not wrap; in_comparison must hold.
std::size_t pairs_left(const fragment* a, const fragment* b,
                       std::int32_t a_number, std::int32_t b_number) {
  const std::int64_t a_last = a->fr_last_line;
  const std::int64_t left = std::min({std::int64_t{b->fr_last_line} - b_number,
                                      a_last - a_number, a_last - b_number});
  return static_cast<std::size_t>(left) + 1;
}

void print_marks(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out_char('.');
}

step examine_pair(pass_state* s, fragment* a, fragment* b, cut_order* order) {
  if (cmp_name_parts(a, b) != 0) return step::advance;
  if (a->fr_last_line < b->fr_first_line) return step::advance;
  pair_key key{span_of(a), span_of(b)};
  if (const std::size_t* known = known_marks(&s->advancing, key)) {
    print_marks(*known);
    return step::advance;
  }

  // The earlier file: the later one's when it holds the same path.
  if (!holds(s->earlier, a->fr_path) && holds(s->later, a->fr_path)) {
    std::swap(s->earlier, s->later);
  }
  if (!hold(&s->inputs, &s->earlier, a->fr_path)) return step::stop;
  input_file* fa = &s->earlier.file;
  // Reaching the overlap prints what reading from a's start would print;
  // the part already read for an earlier pair is not read again.
  const reached_point from = best_point(&s->reading, a, b->fr_first_line);
  if (!seek_input(fa, from.pos)) return step::stop;
  expect_rest(fa, from.pos, a->fr_end_pos);
  print_marks(from.marks);
  std::size_t marks = from.marks;
  line_view a_view;
  line_view b_view;
  line_kind kind = line_kind::other;
  std::int32_t a_number = from.line;
  const scan_way way = chosen_scan_way();
  // The reader's first read, made before its first line is asked for, so
  // that the runs see the lines it brings.
  if (a_number < b->fr_first_line && !line_runs::buffer_for_runs(way, fa)) {
    return step::stop;
  }
  while (a_number < b->fr_first_line) {
    // Lines told in place are passed in runs; only separators print a mark.
    if (line_runs::takes_runs(way)) {
      const line_runs::ish_lines passed = line_runs::take_ish_lines(
          way, fa,
          static_cast<std::size_t>(std::int64_t{b->fr_first_line} - a_number));
      a_number = add32(a_number, passed.lines);
      print_marks(passed.marks);
      marks += passed.marks;
      if (a_number == b->fr_first_line) break;
    }
    kind = read_ish_line(fa, template_set::copy, s->a_line, &a_view, nullptr);
    if (fa->eof) return step::stop;
    a_number = next32(a_number);
    if (is_separator(kind)) {
      out_char('.');
      ++marks;
    }
  }
  if (a_number == b->fr_first_line) {
    s->reading.overlap = {
        a_number, fa->buf_pos + static_cast<std::int64_t>(fa->cur), marks};
    s->reading.has_overlap = true;
  }

  if (!hold(&s->inputs, &s->later, b->fr_path)) return step::stop;
  input_file* fb = &s->later.file;
  if (!seek_input(fb, b->fr_start_pos)) return step::stop;
  expect_rest(fb, b->fr_start_pos, b->fr_end_pos);
  bool differs = false;
  bool structure = false;
  std::size_t printed = marks;
  std::int64_t compared = 0;
  const std::int32_t a_overlap = a_number;
  std::int32_t b_number = b->fr_first_line;
  std::int64_t b_line_end = b->fr_start_pos;
  // Later's first read comes before earlier's next one, if that one is
  // needed at all.
  if (in_comparison(a, b, a_number, b_number) &&
      !line_runs::buffer_for_runs(way, fb)) {
    return step::stop;
  }
  while (in_comparison(a, b, a_number, b_number)) {
    // A run of pairs told in place; b's line end is then the position after
    // its last line.
    if (line_runs::takes_runs(way)) {
      const line_runs::line_pairs taken = line_runs::take_line_pairs(
          way, fb, fa, pairs_left(a, b, a_number, b_number), differs);
      const std::size_t pairs = taken.pairs;
      if (pairs != 0) {
        // The position is asked for before the run's marks print, as for a
        // single line: when asking fails, none of them prints.
        if (!tell_input(fb, &b_line_end)) return step::stop;
        differs = taken.differ;
        structure |= taken.structure;
        print_marks(taken.later_marks);
        printed += taken.later_marks;
        marks += taken.earlier_marks;
        compared += static_cast<std::int64_t>(pairs);
        a_number = add32(a_number, pairs);
        b_number = add32(b_number, pairs);
        if (!in_comparison(a, b, a_number, b_number)) break;
      }
    }
    // b's line first: when a's next line is the same, it is of the same
    // class and need not be classified. A mark waits until both are read,
    // as a stop after either prints none.
    kind = read_ish_line(fb, template_set::copy, s->b_line, &b_view, nullptr);
    if (fb->eof || !tell_input(fb, &b_line_end)) return step::stop;
    line_kind a_kind = kind;
    if (!take_same_line(fa, b_view)) {
      a_kind =
          read_ish_line(fa, template_set::copy, s->a_line, &a_view, nullptr);
      if (fa->eof) return step::stop;
      if (!differs && !same_line(a_view, b_view)) differs = true;
    }
    if (is_separator(a_kind)) ++marks;
    if (is_separator(kind)) {
      out_char('.');
      ++printed;
    }
    if (kind != line_kind::data) structure = true;
    ++compared;
    a_number = next32(a_number);
    b_number = next32(b_number);
  }
  // Kept unless the numbers wrapped on the way.
  if (a_number >= a_overlap) {
    s->reading.compared = {
        a_number, fa->buf_pos + static_cast<std::int64_t>(fa->cur), marks};
    s->reading.has_compared = true;
  }

  bool b_used_up = b_number > b->fr_last_line;
  if (!differs && b_used_up) {
    free_fragment(b);
    return step::dropped;
  }
  if (differs && b_used_up) {
    add_advancing(&s->advancing, key, printed);
    return step::advance;
  }
  fragment* head = nullptr;
  if (differs && structure) {
    // The head's own pair reads just these lines again: they differ, and
    // they use the head up. Unless the numbers wrapped on the way.
    if (b->fr_first_line + compared - 1 <= INT32_MAX) {
      key.later.last_line = previous32(b_number);
      add_advancing(&s->advancing, key, printed);
    }
    head = copy_of_fragment(b);
    head->fr_last_line = previous32(b_number);
    head->fr_end_pos = b_line_end;
  }
  b->fr_first_line = b_number;
  b->fr_start_pos = b_line_end;
  reorder_after_cut(order, a, b, head);
  return step::stay;
}

}  // namespace

void trim_overlaps() {
  if (frag_head == nullptr) return;
  fragment* cursor = frag_head;
  cut_order order;
  pass_state state;
  while (cursor->fr_next != frag_head) {
    settle_cut_order(&order, cursor);
    const step outcome = examine_pair(&state, cursor, cursor->fr_next, &order);
    if (outcome == step::stop) break;
    // After a drop: the fragment that followed the freed one; frag_head
    // again when it was the last, and the walk then starts over.
    if (outcome != step::stay) cursor = cursor->fr_next;
  }
  finish_cut_order(&order);
}
