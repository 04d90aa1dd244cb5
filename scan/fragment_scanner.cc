#include "scan/fragment_scanner.h"

#include <cstring>

#include "platform/console.h"
#include "scan/line_class.h"
#include "scan/line_pass.h"
#include "scan/line_reader.h"
#include "scan/line_runs.h"

namespace {

// Line numbers and counts are 32-bit and wrap.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                   static_cast<std::uint32_t>(b));
}

std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) -
                                   static_cast<std::uint32_t>(b));
}

constexpr std::size_t k_lines_per_star = 50;

// The working state of one call.
struct follow_state {
  std::string name;
  std::int16_t part = 0;
  std::int16_t part_count = 0;
  std::int32_t count = 0;
  std::int32_t first_line = 0;
  std::int32_t total_lines = 0;
  std::int32_t accepted = 0;
  std::int64_t fallback = 0;
  std::int64_t end_pos = 0;
  // The last separator read in place, while the rules would let another
  // that begins alike pass and change nothing.
  line_runs::separator_prefix prefix;
};

// apply_name_rule for a name of another size than the fragment's, or the
// first name.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
bool apply_name_rule_apart(follow_state* s, std::string_view name) {
  if (s->name.empty()) {
    s->name.assign(name);
    return true;
  }
  return name == s->name;
}

std::uint64_t word_at(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint32_t half_word_at(const char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// a[0, size) == b[0, size), size above 0, in words: the last word may
// overlap the one before. Names are mostly short.
bool same_bytes(const char* a, const char* b, std::size_t size) {
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) {
      if (word_at(a + i) != word_at(b + i)) return false;
    }
    return word_at(a + size - 8) == word_at(b + size - 8);
  }
  if (size >= 4) {
    return half_word_at(a) == half_word_at(b) &&
           half_word_at(a + size - 4) == half_word_at(b + size - 4);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// False when the line's name ends the fragment.
inline bool apply_name_rule(follow_state* s, std::string_view name) {
  // Mostly the fragment's own name again.
  const std::size_t size = s->name.size();
  if (size == name.size() && size != 0) {
    return same_bytes(s->name.data(), name.data(), size);
  }
  return apply_name_rule_apart(s, name);
}

// False when the label's part designation ends the fragment.
bool apply_designation_rule(follow_state* s, std::string_view label) {
  std::int16_t part = 0;
  std::int16_t count = 0;
  if (!part_designation(label, &part, &count)) return true;
  if (s->part == 0) {
    s->part = part;
    s->part_count = count;
    return true;
  }
  return s->part == part && s->part_count == count;
}

bool apply_banner_rule(follow_state* s, const line_fields& fields) {
  if (!label_has_part(fields.label)) return true;
  if (s->part > 0) {
    return s->part == fields.part && s->part_count == fields.part_count;
  }
  s->part = fields.part;
  s->part_count = fields.part_count;
  return true;
}

bool apply_plain_separator_rule(follow_state* s) {
  if (s->part == 0) {
    s->part = -1;
    s->part_count = -1;
    return true;
  }
  return s->part == -1;
}

enum class number_outcome { go_on, mismatch, give_up };

number_outcome apply_number_rule(follow_state* s, std::int32_t n) {
  std::int32_t first = add32(sub32(n, s->count), 1);
  if (s->first_line == 0) {
    s->first_line = first;
    return first < 1 ? number_outcome::give_up : number_outcome::go_on;
  }
  return first == s->first_line ? number_outcome::go_on
                                : number_outcome::mismatch;
}

// Accepts a separator line; false when the position query failed.
bool accept_separator(follow_state* s, input_file* file,
                      const line_fields& fields) {
  if (s->total_lines == 0) s->total_lines = fields.total;
  if (s->total_lines < fields.number) s->total_lines = fields.number;
  s->accepted = s->count;
  if (!tell_input(file, &s->fallback)) return false;
  s->end_pos = s->fallback;
  return true;
}

// The search phase: false when no start line was found.
bool find_start_line(input_file* file, follow_state* s, std::int64_t* start) {
  char line[k_line_limit];
  line_view view;
  line_fields fields;
  std::size_t stars = 0;
  for (;;) {
    if (!tell_input(file, start)) return false;
    line_kind kind =
        read_classified_line(file, template_set::start, line, &view, &fields);
    if (file->eof) return false;
    // A leading word needs "<<<", and such a line is always in line, as a
    // string.
    std::string_view word;
    if (view.text[0] == '<' &&
        leading_word(view.text, view.size + (view.newline ? 1 : 0), &word)) {
      s->name.assign(word);
    }
    switch (kind) {
      case line_kind::header:
        s->part = -1;
        s->part_count = -1;
        return true;
      case line_kind::labelled_header:
        if (!label_has_part(fields.label)) {
          s->part = -1;
          s->part_count = -1;
        } else if (!part_designation(fields.label, &s->part, &s->part_count)) {
          s->part = 0;
          s->part_count = 0;
        }
        return true;
      case line_kind::banner:
        if (label_has_part(fields.label)) {
          s->part = fields.part;
          s->part_count = fields.part_count;
        } else {
          s->part = -1;
          s->part_count = -1;
        }
        return true;
      default:
        break;
    }
    if (++stars > k_lines_per_star) {
      stars = 0;
      out_mark('*');
    }
    // A separator line never starts a fragment.
    if (kind == line_kind::data) return true;
    if (kind == line_kind::other) {
      // Other lines after it, passed over in bulk, count toward the stars
      // and name as if each had been read here.
      const char* named = nullptr;
      stars += skip_other_lines(file, look_alikes::passed, &named);
      if (named != nullptr) {
        s->name.assign(look_alike_lines::leading_word_in_place(named));
      }
      for (; stars > k_lines_per_star; stars -= k_lines_per_star + 1) {
        out_mark('*');
      }
    }
  }
}

}  // namespace

int scan_fragment(input_file* file, scanned_fragment* out) {
  follow_state s;
  std::int64_t start_pos = 0;
  if (!find_start_line(file, &s, &start_pos)) return 0;

  s.count = 1;
  if (!tell_input(file, &s.fallback)) return 0;
  s.end_pos = s.fallback;

  char line[k_line_limit];
  line_view view;
  line_fields fields;
  bool mismatch = false;
  const scan_way way = chosen_scan_way();
  for (;;) {
    // Runs of data lines read in place only count and move the end.
    bool failed = false;
    const std::size_t lines =
        line_runs::take_data_lines(way, file, &s.end_pos, &failed);
    if (failed) return 0;
    // Fewer than a buffer holds.
    s.count = add32(s.count, static_cast<std::int32_t>(lines));
    // Mostly a run ends at a separator, read in place, often one like
    // the last; other lines change nothing here: the reader passes over
    // them.
    line_kind kind = line_kind::other;
    bool in_place = true;
    bool like_last = false;
    if (line_runs::read_separator_after_prefix(way, file, s.prefix, &fields)) {
      kind = s.prefix.kind;
      like_last = true;
    } else if (!line_runs::read_separator(way, file, &fields, &kind)) {
      kind = read_ish_line_out_of_line(file, template_set::continuation, line,
                                       &view, &fields);
      in_place = false;
    } else if (kind == line_kind::other) {
      // A look-alike, told in place: the other lines after it go as after
      // any other line, so that the pass starts where the search's does.
      skip_other_lines(file);
    }
    if (file->error) return 0;
    if (file->eof) break;
    s.count = add32(s.count, 1);
    bool moves_end = false;
    bool ok = true;
    switch (kind) {
      case line_kind::header:
        s.prefix.size = 0;
        ok = apply_name_rule(&s, fields.name);
        moves_end = true;
        break;
      case line_kind::labelled_header:
        s.prefix.size = 0;
        ok = apply_name_rule(&s, fields.name) &&
             apply_designation_rule(&s, fields.label);
        moves_end = true;
        break;
      case line_kind::banner:
        s.prefix.size = 0;
        ok = apply_banner_rule(&s, fields);
        moves_end = true;
        break;
      case line_kind::separator:
      case line_kind::labelled_separator: {
        out_mark('.');
        if (!like_last) {
          bool plain = kind == line_kind::separator;
          ok = apply_name_rule(&s, fields.name) &&
               (plain ? apply_plain_separator_rule(&s)
                      : apply_designation_rule(&s, fields.label));
          if (!ok) break;
          // What the rules set is kept only for a line whose part is kept.
          if (in_place) {
            line_runs::keep_separator_prefix(way, &s.prefix, kind, fields);
          } else {
            s.prefix.size = 0;
          }
        }
        number_outcome outcome = apply_number_rule(&s, fields.number);
        if (outcome == number_outcome::give_up) {
          // Nothing was accepted yet, so this is just after the start line.
          seek_input(file, s.fallback);
          return 0;
        }
        if (outcome == number_outcome::mismatch) {
          ok = false;
          break;
        }
        if (!accept_separator(&s, file, fields)) return 0;
        break;
      }
      case line_kind::data:
        moves_end = true;
        break;
      case line_kind::other:
        s.count = sub32(s.count, 1);
        break;
    }
    if (!ok) {
      mismatch = true;
      break;
    }
    if (moves_end && !tell_input(file, &s.end_pos)) return 0;
  }

  if (mismatch) {
    s.count = s.accepted;
    if (!seek_input(file, s.fallback)) return 0;
    s.end_pos = s.fallback;
  }
  if (s.count == 0 || s.first_line == 0) return 0;

  out->start_pos = start_pos;
  out->end_pos = s.end_pos;
  out->name = s.name;
  out->first_line = s.first_line;
  out->last_line = sub32(add32(s.first_line, s.count), 1);
  out->total_lines = s.total_lines;
  out->part = s.part;
  out->part_count = s.part_count;
  clear_input(file);
  if (!seek_input(file, s.end_pos)) return 0;
  return 1;
}
