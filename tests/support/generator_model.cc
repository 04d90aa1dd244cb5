/*
 * Replays a salvaging run over files held as classified lines and leaves the directory as that run
 * would. Scanning turns log lines into fragments, runs of one part's lines, in a shared ring;
 * leftovers then add theirs for names already in it. The ring is sorted, overlaps are trimmed,
 * fragments are chained into groups, and each group is copied to a temporary file, renamed if
 * complete. Trimming and copying read the sources again by position, so leftovers may go only
 * after extraction. The functions at the end judge fragments and files against the corpus.
 */
#include "support/generator_model.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// Lines as the generator made them.

std::int32_t part_total(const gen_ish_file& f, int part) {
  return f.part_lines[static_cast<std::size_t>(part)];
}

bool is_ish(gen_kind k) { return k != gen_kind::other; }

bool is_separator(gen_kind k) {
  return k == gen_kind::separator || k == gen_kind::labelled_separator;
}

// Needs an ish line: other lines carry file -1, which would index far outside the vector.
std::string text_of(const gen_corpus& c, const gen_line& l) {
  const gen_ish_file& f = c.files[static_cast<std::size_t>(l.file)];
  // A header put before a posting from mid-part is no line of the part.
  if (l.kind == gen_kind::header || l.kind == gen_kind::labelled_header)
    return gen_header_text(f, l.part);
  return gen_line_text(f, l.part, l.number, l.variant);
}

// 00 to 99.
std::string two_digits(int n) {
  std::string s = std::to_string(n % 100);
  return s.size() < 2 ? "0" + s : s;
}

// ---------------------------------------------------------------------------
// The run: scanner, ring, trimming, grouping, extraction, clean-up, over
// files held as classified lines.

struct sim_frag {
  // Ish line numbers of the part, counted from 1, first and last inclusive.
  std::int32_t first = 0, last = 0, total = 0;
  // Indexes into gen_vfile::lines, end being one past the last line counted. Other lines in
  // between can make this span longer than last - first + 1.
  std::size_t start = 0, end = 0;
  // part is 1-based; -1 in both fields marks a file not split, and while scanning 0 means not
  // known yet.
  std::int16_t part = 0, count = 0;
  bool is_new = false;
  // 0 until group_fragments numbers it, from 1 up.
  std::int64_t group = 0;
  std::string path, name;
};

// State of one run, passed through its steps. dir is the caller's directory, changed in place; out
// gathers the whole console text with its progress marks, results just the messages about files
// made.
struct sim {
  const gen_corpus& c;
  gen_dir& dir;
  std::vector<sim_frag> ring;
  std::string out;
  std::vector<std::string> results;
  // Leftovers that hold lines no new file carries: the clean-up spares them.
  std::set<std::string> kept;
};

const std::string& name_of(const gen_corpus& c, const gen_line& l) {
  return c.files[static_cast<std::size_t>(l.file)].name;
}

std::int16_t part_no(const gen_line& l) {
  return static_cast<std::int16_t>(l.part + 1);
}

std::int16_t part_count_of(const gen_corpus& c, const gen_line& l) {
  return static_cast<std::int16_t>(
      c.files[static_cast<std::size_t>(l.file)].part_lines.size());
}

std::int32_t total_of(const gen_corpus& c, const gen_line& l) {
  return part_total(c.files[static_cast<std::size_t>(l.file)], l.part);
}

// One call of the fragment scanner from pos. Returns true with f set when a
// fragment was found; eof tells that the file ended with nothing found.
bool scan_fragment(const gen_corpus& c, const gen_vfile& file, std::size_t& pos,
                   bool& eof, sim_frag& f, std::string& out) {
  // Works in two phases: skip to a line that can open a fragment, then count ish lines until one
  // contradicts what is known or the file ends. The first separator fixes the position: met as the
  // sixth line with number 16, it makes the fragment begin at 16 - 6 + 1 = 11, and later
  // separators must give 11 again.
  const std::vector<gen_line>& lines = file.lines;
  std::string pending;
  std::int16_t part = 0, count = 0;
  std::int32_t lc = 0, first = 0, total = 0, accepted = 0;
  // fallback is where scanning resumes after a contradiction: behind the last accepted separator
  // or, with none accepted, behind the opening line, so that repeated calls move forward.
  std::size_t start = 0, fallback = 0, end = 0;
  int star = 0;
  eof = false;

  for (;;) {
    start = pos;
    if (pos >= lines.size()) {
      eof = true;
      return false;
    }
    const gen_line& l = lines[pos++];
    // A leading word becomes the name that separators must match. A data line opening after "<<<
    // see below" therefore meets a separator of another name and gives no fragment, unless a
    // header in between replaces the word.
    if (l.kind == gen_kind::header || l.kind == gen_kind::labelled_header)
      pending = name_of(c, l);
    else if (l.see_word)
      pending = "see";
    if (l.kind == gen_kind::header) {
      part = count = -1;
      break;
    }
    if (l.kind == gen_kind::labelled_header || l.kind == gen_kind::banner) {
      part = part_no(l);
      count = part_count_of(c, l);
      break;
    }
    // Separators are passed over here without opening a fragment. Within one call, the 51st line
    // to get this far prints a star and restarts the count.
    if (++star > 50) {
      star = 0;
      out += '*';
    }
    if (l.kind == gen_kind::data) break;
  }

  lc = 1;
  fallback = end = pos;
  bool mismatch = false;
  while (!mismatch) {
    if (pos >= lines.size()) {
      eof = true;
      break;
    }
    const gen_line& l = lines[pos++];
    ++lc;
    auto name_rule = [&]() {
      const std::string& name = name_of(c, l);
      if (pending.empty()) {
        pending = name;
        return true;
      }
      return pending == name;
    };
    auto designation_rule = [&]() {
      std::int16_t n = part_no(l), m = part_count_of(c, l);
      if (part == 0) {
        part = n;
        count = m;
        return true;
      }
      return part == n && count == m;
    };
    auto number_rule_and_accept = [&]() {
      std::int32_t n = l.number;
      std::int32_t from = n - lc + 1;
      if (first == 0) {
        first = from;
        if (first < 1) return -1;
      } else if (from != first) {
        return 0;
      }
      if (total == 0) total = total_of(c, l);
      if (total < n) total = n;
      accepted = lc;
      fallback = end = pos;
      return 1;
    };
    switch (l.kind) {
      case gen_kind::header:
        // A plain header is checked for its name alone. The header of a second copy is thus
        // counted as one more line, and the next separator's number exposes it.
        if (!name_rule())
          mismatch = true;
        else
          end = pos;
        break;
      case gen_kind::labelled_header:
        if (!name_rule() || !designation_rule())
          mismatch = true;
        else
          end = pos;
        break;
      case gen_kind::banner: {
        std::int16_t n = part_no(l), m = part_count_of(c, l);
        // A part of -1 gives way to the banner's numbers just as 0 does; only a known part can
        // contradict them.
        if (part > 0) {
          if (part != n || count != m) {
            mismatch = true;
            break;
          }
        } else {
          part = n;
          count = m;
        }
        end = pos;
        break;
      }
      case gen_kind::separator:
      case gen_kind::labelled_separator: {
        out += '.';
        if (!name_rule()) {
          mismatch = true;
          break;
        }
        if (l.kind == gen_kind::separator) {
          // A plain separator belongs to a file not split: it settles an unknown part as -1 and
          // contradicts a numbered one.
          if (part == 0) {
            part = count = -1;
          } else if (part != -1) {
            mismatch = true;
            break;
          }
        } else if (!designation_rule()) {
          mismatch = true;
          break;
        }
        int r = number_rule_and_accept();
        if (r < 0) {
          pos = fallback;
          return false;
        }
        if (r == 0) mismatch = true;
        break;
      }
      case gen_kind::data:
        end = pos;
        break;
      // Taken out of the count again, and end is left alone, so chatter between ish lines does not
      // shift the numbering.
      case gen_kind::other:
        --lc;
        break;
    }
  }
  // Data lines after the last accepted separator cannot be placed, so they are given back and
  // scanned again as a possible start of the next fragment. When the file simply ends, they stay
  // in, though no separator follows them.
  if (mismatch) {
    lc = accepted;
    pos = fallback;
    end = fallback;
  }
  if (lc == 0 || first == 0) return false;
  f.first = first;
  f.last = first + lc - 1;
  f.total = total;
  f.start = start;
  f.end = end;
  f.part = part;
  f.count = count;
  f.name = pending;
  f.group = 0;
  // A fragment that ran up to the end of the file does not report it; the next call does, as just
  // other lines can follow there.
  eof = false;
  pos = end;
  return true;
}

void scan_file(sim& s, const std::string& path, bool is_new,
               const std::string& filter) {
  // A log (is_new) gives all its fragments and ignores filter; a leftover gives those named
  // filter. A path missing from the directory adds nothing.
  auto it = s.dir.find(path);
  if (it == s.dir.end()) return;
  const gen_vfile& file = it->second;
  std::size_t pos = 0;
  bool kept_any = false, dropped_any = false;
  for (;;) {
    bool eof = false;
    sim_frag f;
    if (scan_fragment(s.c, file, pos, eof, f, s.out)) {
      if (is_new || f.name == filter) {
        f.is_new = is_new;
        f.path = path;
        s.ring.push_back(std::move(f));
        kept_any = true;
      } else {
        dropped_any = true;
      }
    }
    if (eof) break;
  }
  // A leftover counts as scanned once it gave fragments, so the lines of
  // the names it passed over would be lost with it.
  if (!is_new && kept_any && dropped_any) s.kept.insert(path);
}

// "*.%??" by DOS rules, then the number test on what follows the "%".
bool is_leftover_name(const std::string& entry) {
  // Accepts "A.%", "A.%7" and "A.%+5"; refuses "A.%7X", "A.%-" and, as too long, "A.%100".
  std::size_t dot = entry.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = entry.substr(dot + 1);
  if (ext.empty() || ext[0] != '%' || ext.size() > 3) return false;
  std::string rest = ext.substr(1);
  if (rest.empty()) return true;
  std::size_t i = 0;
  while (i < rest.size() &&
         (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r')))
    ++i;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
  std::size_t digits = i;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  if (i == digits) return false;
  return i == rest.size();
}

void scan_leftovers(sim& s) {
  for (std::size_t w = 0; w < s.ring.size(); ++w) {
    // Copied, since scan_file appends to the ring and may move its elements.
    std::string filter = s.ring[w].name;
    std::vector<std::string> entries;
    for (const auto& entry : s.dir) entries.push_back(entry.first);
    for (const std::string& entry : entries) {
      if (!is_leftover_name(entry)) continue;
      // A leftover that has given a fragment is not read a second time, whatever the name. One
      // that gave none is read again for later ring entries, and its progress marks are printed
      // again.
      bool scanned = std::any_of(
          s.ring.begin(), s.ring.end(),
          [&](const sim_frag& f) { return !f.is_new && f.path == entry; });
      if (!scanned) scan_file(s, entry, false, filter);
    }
  }
}

int sign(int v) { return (v > 0) - (v < 0); }

int cmp_name_parts(const sim_frag& a, const sim_frag& b) {
  int n = sign(a.name.compare(b.name));
  if (n != 0) return n;
  return (a.count > b.count) - (a.count < b.count);
}

int cmp_name_part(const sim_frag& a, const sim_frag& b) {
  int n = cmp_name_parts(a, b);
  if (n != 0) return n;
  return (a.part > b.part) - (a.part < b.part);
}

// Trimming depends on this order. Of fragments starting at the same line the longest comes first,
// so shorter ones are measured against it; of equal ranges the leftover's comes before the log's,
// so the log's copy is the one dropped.
int cmp_order(const sim_frag& a, const sim_frag& b) {
  if (a.group != b.group) return a.group < b.group ? -1 : 1;
  int n = cmp_name_part(a, b);
  if (n != 0) return n;
  if (a.first != b.first) return a.first < b.first ? -1 : 1;
  if (a.last != b.last) return a.last > b.last ? -1 : 1;
  return (a.is_new > b.is_new) - (a.is_new < b.is_new);
}

// The exchange sort itself: which of two level fragments comes first
// decides what later passes keep.
void sort_ring(std::vector<sim_frag>& ring) {
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    for (std::size_t j = i + 1; j < ring.size(); ++j)
      if (cmp_order(ring[i], ring[j]) > 0) std::swap(ring[i], ring[j]);
}

// Reads lines from pos until an ish line; false at the end of the file.
bool read_ish(const gen_vfile& f, std::size_t& pos, const gen_line*& line) {
  while (pos < f.lines.size()) {
    const gen_line& l = f.lines[pos++];
    if (is_ish(l.kind)) {
      line = &l;
      return true;
    }
  }
  return false;
}

// Equal fields settle it without building text; lines of different origin may still read the same,
// so otherwise the text decides.
bool same_text(const gen_corpus& c, const gen_line& a, const gen_line& b) {
  if (a.kind == b.kind && a.file == b.file && a.part == b.part &&
      a.number == b.number && a.variant == b.variant)
    return true;
  return text_of(c, a) == text_of(c, b);
}

// Walks neighbours in ring order and compares the lines they share. With 1-100 before 50-150, 49
// lines of the first are skipped, 50 to 100 are compared, and the second is cut to 101-150. A
// second fragment lying wholly inside the first is erased if it agrees and kept whole if it
// differs.
void trim_overlaps(sim& s) {
  std::vector<sim_frag>& ring = s.ring;
  std::size_t cur = 0;
  while (cur + 1 < ring.size()) {
    const std::size_t b = cur + 1;
    // The part is not compared, so neighbours of different parts are set against each other too
    // when their line numbers overlap.
    if (cmp_name_parts(ring[cur], ring[b]) != 0 ||
        ring[cur].last < ring[b].first) {
      ++cur;
      continue;
    }
    auto fa = s.dir.find(ring[cur].path);
    // This and the other returns inside the walk leave the remaining pairs untrimmed.
    if (fa == s.dir.end()) return;
    std::size_t pa = ring[cur].start;
    std::int32_t earlier = ring[cur].first;
    while (earlier < ring[b].first) {
      if (pa >= fa->second.lines.size()) return;
      const gen_line& l = fa->second.lines[pa++];
      if (is_ish(l.kind)) {
        ++earlier;
        if (is_separator(l.kind)) s.out += '.';
      }
    }
    auto fb = s.dir.find(ring[b].path);
    if (fb == s.dir.end()) return;
    std::size_t pb = ring[b].start;
    bool differ = false, structure = false;
    std::int32_t later = ring[b].first;
    std::size_t later_end = pb;
    while (later <= ring[b].last) {
      // Within one part both counters run level. Between parts they need not, as with 50-100
      // before 1-60, so each is held against the end of ring[cur].
      if (earlier > ring[cur].last || later > ring[cur].last) break;
      const gen_line* la = nullptr;
      const gen_line* lb = nullptr;
      if (!read_ish(fa->second, pa, la)) return;
      if (!read_ish(fb->second, pb, lb)) return;
      later_end = pb;
      if (is_separator(lb->kind)) s.out += '.';
      if (lb->kind != gen_kind::data) structure = true;
      if (!same_text(s.c, *la, *lb)) differ = true;
      ++earlier;
      ++later;
    }
    const bool through = later > ring[b].last;
    if (!differ && through) {
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(b));
      // The walk goes on at the fragment after the erased one, without comparing that one with
      // ring[cur]. If the erased one was last, the walk starts again at 0 with one fragment fewer.
      cur = b < ring.size() ? b : 0;
      continue;
    }
    if (differ && through) {
      ++cur;
      continue;
    }
    // If the later copy differs and has more than data lines in the shared stretch, that stretch
    // lives on as a fragment of its own, such as 50-100 beside 101-150. If it has data lines
    // alone, ring[cur] wins and the stretch is dropped.
    if (differ && structure) {
      sim_frag head = ring[b];
      head.group = 0;
      head.last = later - 1;
      head.end = later_end;
      ring.push_back(std::move(head));
    }
    // later is the first line not compared. Moving the start can change the fragment's place in
    // the order, hence the sort; cur stays, and whatever pair now stands there is examined next.
    ring[b].first = later;
    ring[b].start = later_end;
    sort_ring(ring);
  }
}

bool continues(const sim_frag& r, const sim_frag& q) {
  // Subtracted as unsigned so that the difference wraps instead of overflowing. Up to two missing
  // lines are bridged: 40 followed by 43 is near, 40 followed by 44 is not.
  const std::int32_t gap = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(q.first) - static_cast<std::uint32_t>(r.last));
  const bool near = gap >= 1 && gap <= 3;
  if (cmp_name_parts(r, q) == 0 &&
      q.part == static_cast<std::int16_t>(r.part + 1) &&
      ((r.last == r.total && q.first <= 3) || near))
    return true;
  return cmp_name_part(r, q) == 0 && near;
}

// Chains in one forward pass over the sorted ring: an ungrouped fragment opens a group, and each
// later one that continues the group's tail becomes the new tail. A rival copy overlapping the
// tail does not continue it and ends up in another group.
void group_fragments(sim& s) {
  std::vector<sim_frag>& ring = s.ring;
  std::int64_t number = 1;
  for (std::size_t p = 0; p < ring.size(); ++p) {
    if (ring[p].group != 0) continue;
    ring[p].group = number;
    std::size_t tail = p;
    for (std::size_t q = 0; q < ring.size(); ++q) {
      if (ring[q].group != 0) continue;
      if (continues(ring[tail], ring[q])) {
        ring[q].group = number;
        tail = q;
      }
    }
    ++number;
  }
  // Brings the members of each group together, in the order in which extract_groups copies them.
  sort_ring(ring);
  // A group without any fragment from a log holds nothing new. It is not written out, and its
  // leftovers are spared even if other fragments of them are used.
  std::set<std::int64_t> fresh;
  for (const sim_frag& f : ring)
    if (f.is_new) fresh.insert(f.group);
  for (const sim_frag& f : ring)
    if (fresh.count(f.group) == 0) s.kept.insert(f.path);
  ring.erase(std::remove_if(
                 ring.begin(), ring.end(),
                 [&](const sim_frag& f) { return fresh.count(f.group) == 0; }),
             ring.end());
}

bool copy_fragment(sim& s, const sim_frag& f, const gen_vfile& in,
                   gen_vfile& out) {
  // Counts ish lines from start and drops the other lines between them; fails if the source ends
  // before line last.
  std::size_t pos = f.start;
  for (std::int32_t n = f.first; n <= f.last; ++n) {
    std::size_t noted = pos;
    const gen_line* l = nullptr;
    if (!read_ish(in, pos, l)) return false;
    if (is_separator(l->kind)) s.out += '.';
    out.lines.push_back(*l);
    if (noted == f.end) return true;
  }
  return true;
}

void result(sim& s, const std::string& line) {
  s.out += line + "\n";
  s.results.push_back(line);
}

// Host rules for a temporary path in the current directory: the base name
// runs up to the last dot.
std::string host_base(const std::string& path) {
  std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

void finish_ish_file(sim& s, const std::string& temp) {
  // Tries NAME.ISH, then NAME.I00 to NAME.I99, so an existing file is not overwritten. With all of
  // them taken, the lines stay under the temporary name.
  const std::string base = host_base(temp);
  std::string final_path = base + ".ISH";
  if (s.dir.count(final_path) != 0) {
    result(s, "Already exist ish file " + final_path);
    bool found = false;
    for (int nn = 0; nn < 100 && !found; ++nn) {
      std::string candidate = base + ".I" + two_digits(nn);
      if (s.dir.count(candidate) == 0) {
        final_path = candidate;
        found = true;
      }
    }
    if (!found) {
      result(s, "Extract to " + temp);
      return;
    }
  }
  result(s, "Extract to " + final_path);
  gen_vfile moved = std::move(s.dir[temp]);
  s.dir.erase(temp);
  s.dir[final_path] = std::move(moved);
}

// Returns false when no temporary name is free or a source cannot be read in full; files made up
// to then stay in the directory.
bool extract_groups(sim& s) {
  std::int64_t current = 0;
  for (std::size_t g = 0; g < s.ring.size(); ++g) {
    if (s.ring[g].group == current) continue;
    current = s.ring[g].group;
    const std::string base = gen_dos_base_name(s.ring[g].name);
    std::string temp;
    bool found = false;
    for (int nn = 0; nn < 100 && !found; ++nn) {
      temp = base + ".%" + two_digits(nn);
      // Leftovers are still in the directory here, so when NAME.%00 is one of the sources, the new
      // file becomes NAME.%01.
      found = s.dir.count(temp) == 0;
    }
    if (!found) return false;
    gen_vfile& out = s.dir[temp];
    s.out += "Extract";
    std::size_t last = g;
    for (std::size_t f = 0; f < s.ring.size(); ++f) {
      if (s.ring[f].group != current) continue;
      last = f;
      auto in = s.dir.find(s.ring[f].path);
      if (in == s.dir.end()) return false;
      if (!copy_fragment(s, s.ring[f], in->second, out)) return false;
    }
    s.out += "\n";
    const sim_frag& a = s.ring[g];
    const sim_frag& z = s.ring[last];
    const bool parts =
        (a.part == -1 && z.part == -1) || (a.part == 1 && z.part == z.count);
    // Completeness is judged by the ends alone: up to two lines may be missing at the start, and
    // gaps bridged by group_fragments are not looked at. A finished file can thus differ from the
    // original, so gen_recovered_files compares the text as well.
    if (parts && a.first >= 1 && a.first <= 3 && z.last == z.total)
      finish_ish_file(s, temp);
    else
      result(s, "Create temporary file (" + temp + ")");
  }
  return true;
}

void clean_up(sim& s) {
  // Deletes the leftovers whose fragments went into the groups written, unless kept names them.
  // One whose fragments were all trimmed away is no longer in the ring and so stays.
  std::set<std::string> consumed;
  for (const sim_frag& f : s.ring)
    if (!f.is_new && s.kept.count(f.path) == 0) consumed.insert(f.path);
  for (const std::string& path : consumed) s.dir.erase(path);
  s.ring.clear();
}

// Whether every line a fragment claims is that line of that part, as
// posted, and the fragment's part agrees with the file's.
bool claims_rightly(const gen_corpus& c, const gen_vfile& file,
                    const sim_frag& f, std::int32_t index) {
  if (index < 0) return false;
  const gen_ish_file& ish = c.files[static_cast<std::size_t>(index)];
  int part = 0;
  if (ish.split) {
    if (f.count != static_cast<std::int16_t>(ish.part_lines.size()) ||
        f.part < 1 || f.part > f.count)
      return false;
    part = f.part - 1;
  } else if (f.part != -1 || f.count != -1) {
    return false;
  }
  if (f.total != part_total(ish, part)) return false;
  std::size_t pos = f.start;
  for (std::int32_t n = f.first; n <= f.last; ++n) {
    const gen_line* l = nullptr;
    if (!read_ish(file, pos, l)) return false;
    if (l->file != index || l->part != part || l->number != n ||
        l->variant != 0)
      return false;
    // A posting's header where line 1 of the part is a banner.
    if ((l->kind == gen_kind::header || l->kind == gen_kind::labelled_header) &&
        text_of(c, *l) != gen_line_text(ish, part, n))
      return false;
  }
  return true;
}

std::vector<gen_fragment> fragments_of(const gen_corpus& c,
                                       const gen_vfile& file) {
  // Where several files share a name, the last one is found.
  std::map<std::string, std::int32_t> index;
  for (std::size_t i = 0; i < c.files.size(); ++i)
    index[c.files[i].name] = static_cast<std::int32_t>(i);
  std::vector<gen_fragment> found;
  std::size_t pos = 0;
  std::string marks;
  for (;;) {
    bool eof = false;
    sim_frag f;
    if (scan_fragment(c, file, pos, eof, f, marks)) {
      gen_fragment g;
      g.name = f.name;
      g.part = f.part;
      g.part_count = f.count;
      g.first = f.first;
      g.last = f.last;
      g.total = f.total;
      g.start = f.start;
      g.end = f.end;
      auto it = index.find(f.name);
      g.file = it == index.end() ? -1 : it->second;
      g.clean = claims_rightly(c, file, f, g.file);
      found.push_back(std::move(g));
    }
    if (eof) break;
  }
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<gen_fragment> gen_scan_file(const gen_corpus& corpus,
                                        const gen_vfile& file) {
  return fragments_of(corpus, file);
}

gen_run_result gen_simulate_run(const gen_corpus& corpus, gen_dir& dir,
                                const std::vector<std::string>& logs) {
  sim s{corpus, dir, {}, {}, {}, {}};
  gen_run_result res;
  s.out = "Scan";
  for (const std::string& path : logs) scan_file(s, path, true, "");
  // Leftovers come after the logs because the names in the ring decide which of their fragments
  // are taken.
  if (!s.ring.empty()) scan_leftovers(s);
  s.out += "\n";
  sort_ring(s.ring);
  s.out += "Analyze";
  trim_overlaps(s);
  s.out += "\n";
  // Neighbours of one part that still share line numbers: trimming passed
  // them over, or their lines differ.
  for (std::size_t i = 0; i + 1 < s.ring.size(); ++i)
    if (cmp_name_part(s.ring[i], s.ring[i + 1]) == 0 &&
        s.ring[i].last >= s.ring[i + 1].first)
      res.overlapping.insert(s.ring[i].name);
  // Trimming drops a log's copy of lines that a leftover already holds, so a second run over the
  // same logs can end here with the directory unchanged.
  bool any_new = std::any_of(s.ring.begin(), s.ring.end(),
                             [](const sim_frag& f) { return f.is_new; });
  if (!any_new) {
    s.out += "No new ish file\n";
    res.no_new = true;
  } else {
    group_fragments(s);
    // After a failure the leftovers are not deleted, so their lines remain for another run.
    if (extract_groups(s))
      clean_up(s);
    else
      res.fatal = true;
  }
  res.console = std::move(s.out);
  res.results = std::move(s.results);
  return res;
}

std::string gen_file_text(const gen_corpus& corpus, const gen_vfile& file) {
  std::string s;
  for (const gen_line& l : file.lines) {
    if (!is_ish(l.kind)) continue;
    s += text_of(corpus, l);
    s += '\n';
  }
  return s;
}

// Leaves out the corpus's logs; finished files, temporary files and spared leftovers remain.
std::map<std::string, std::string> gen_dir_texts(const gen_corpus& corpus,
                                                 const gen_dir& dir) {
  std::set<std::string> logs;
  for (const gen_log& g : corpus.logs) logs.insert(g.name);
  std::map<std::string, std::string> texts;
  for (const auto& entry : dir)
    if (logs.count(entry.first) == 0)
      texts[entry.first] = gen_file_text(corpus, entry.second);
  return texts;
}

// Makes one run over all logs together. A file counts only under its first-choice name, so one
// that ended up as NAME.I00 is not recovered.
std::vector<bool> gen_recovered_files(const gen_corpus& corpus) {
  gen_dir dir = gen_initial_dir(corpus);
  gen_simulate_run(corpus, dir, gen_log_names(corpus));
  std::vector<bool> ok;
  for (const gen_ish_file& f : corpus.files) {
    auto it = dir.find(gen_ish_file_name(f));
    ok.push_back(it != dir.end() &&
                 gen_file_text(corpus, it->second) == gen_original_text(f));
  }
  return ok;
}

// Replays the whole run for one answer; for several files, call gen_recovered_files once and index
// its result.
bool fully_covered(const gen_corpus& corpus, std::size_t file) {
  return gen_recovered_files(corpus)[file];
}

// Asks less than fully_covered: whether every line stands in some clean fragment of a log or
// leftover, not whether a run would join them.
bool gen_lines_covered(const gen_corpus& corpus, std::size_t file) {
  const gen_ish_file& f = corpus.files[file];
  // Each part gets one slot more than it has lines, so line numbers index directly; slot 0 is
  // unused and skipped by the check at the end.
  std::vector<std::vector<bool>> seen;
  for (std::int32_t t : f.part_lines)
    seen.emplace_back(static_cast<std::size_t>(t) + 1, false);
  gen_dir dir = gen_initial_dir(corpus);
  for (const auto& entry : dir) {
    for (const gen_fragment& g : gen_scan_file(corpus, entry.second)) {
      if (!g.clean || g.file != static_cast<std::int32_t>(file)) continue;
      std::size_t part = f.split ? static_cast<std::size_t>(g.part - 1) : 0;
      for (std::int32_t n = g.first; n <= g.last; ++n)
        seen[part][static_cast<std::size_t>(n)] = true;
    }
  }
  for (const std::vector<bool>& part : seen)
    if (std::find(part.begin() + 1, part.end(), false) != part.end())
      return false;
  return true;
}

// The postings tell what was planned for the file; scanning the logs then shows fragments that
// claim wrong lines under its name. Leftovers are not looked at.
gen_file_touch gen_touch(const gen_corpus& corpus, std::size_t file) {
  gen_file_touch t;
  const gen_ish_file& f = corpus.files[file];
  for (const gen_log& g : corpus.logs)
    for (const gen_posting& p : g.postings) {
      if (p.file != file) continue;
      t.lost = t.lost || !p.lost.empty();
      t.corrupted = t.corrupted || p.corrupted != 0;
      t.see_below = t.see_below || p.see_below;
      // A missing end on either side makes a posting partial: of 40 lines, 5 to 40 as well as 1 to
      // 39.
      t.partial = t.partial || p.lines.first > 1 ||
                  p.lines.last < part_total(f, p.part);
    }
  for (std::size_t i = 0; i < corpus.logs.size() && !t.unclean; ++i)
    for (const gen_fragment& g : gen_scan_file(corpus, gen_log_file(corpus, i)))
      if (g.name == f.name && !g.clean) t.unclean = true;
  return t;
}
