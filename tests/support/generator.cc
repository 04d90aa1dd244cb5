/*
 * Makes repeatable test corpora from a seed: ish files, the logs that post them and leftover
 * files, along with the lines a reader of those bytes should return. Planning stores only names,
 * seeds, line ranges and defects; the text is worked out again from the seeds whenever it is asked
 * for. emit_log is the one source of a log's lines, and the byte writer, the counter and the
 * reader model all take their input from it, so they agree. The order of random draws is thus part
 * of the result: a draw added to or taken from a stream changes what is drawn from it later.
 */
#include "support/generator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// Randomness: splitmix64, so that the bytes do not depend on the library.

struct rng {
  // The whole state of the stream, so a copy of an rng replays the same numbers.
  std::uint64_t state;
};

// The state only ever grows by an odd constant, so it runs through all 2^64 values before one
// comes again. The scrambling works on a copy and is not fed back.
std::uint64_t next(rng& r) {
  r.state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = r.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Makes a seed out of two values, so that a line, a log or a corpus gets a stream of its own
// without drawing from another. The arguments are not interchangeable, as only b is multiplied.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  rng r{a ^ (b * 0xD6E8FEB86659FD93ull) ^ 0x2545F4914F6CDD1Dull};
  return next(r);
}

// Gives 0 to n - 1. For n of 0 it gives 0 and draws nothing, which leaves the stream where it was.
std::uint64_t below(rng& r, std::uint64_t n) {
  return n == 0 ? 0 : next(r) % n;
}

// A number from lo to hi inclusive.
std::int32_t between(rng& r, std::int64_t lo, std::int64_t hi) {
  // An empty or one-number range gives lo without a draw, so callers may pass bounds that cross,
  // such as 2 to t - 1 for a part of two lines.
  if (hi <= lo) return static_cast<std::int32_t>(lo);
  return static_cast<std::int32_t>(
      lo + static_cast<std::int64_t>(
               below(r, static_cast<std::uint64_t>(hi - lo) + 1)));
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// may be 0 but never reaches 1.
double unit(rng& r) { return static_cast<double>(next(r) >> 11) * 0x1.0p-53; }

// Takes one draw whatever p is. A p of 0 never comes true, as unit is not below 0, and a p of 1
// always does.
bool chance(rng& r, double p) { return unit(r) < p; }

// An index into n entries. For n of 0 it still gives 0, which is no valid index, so callers need
// at least one entry.
std::size_t pick(rng& r, std::size_t n) {
  return static_cast<std::size_t>(below(r, n));
}

// 00 to 99.
std::string two_digits(int n) {
  // 7 gives "07", and 107 gives "07" too.
  std::string s = std::to_string(n % 100);
  return s.size() < 2 ? "0" + s : s;
}

// ---------------------------------------------------------------------------
// Names.

bool sjis_lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The range takes in 0x5C, the backslash, so a search for directory separators has to step over
// whole pairs.
bool sjis_trail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Double-byte characters; several end in 0x5C, which DOS must not take for
// a directory separator.
const char* const k_sjis_chars[] = {
    "\x83\x5C", "\x95\x5C", "\x94\x5C", "\x8F\x5C", "\x83\x51", "\x81\x5B",
    "\x83\x80", "\x82\xA0", "\x8E\x9A", "\x83\x74", "\x83\x40", "\x88\xA2",
};

// All in upper case, while the unknown names of chatter_text end in ".lzh", so none of those
// equals a name made here.
const char* const k_extensions[] = {"LZH", "ZIP", "ARC", "LZS", "PMA", "TXT"};
const char* const k_directories[] = {"SUB\\", "GAMES\\", "TOOLS/", "BBS\\DL\\"};
// One has no backslash after the colon, so the name proper starts right behind the drive.
const char* const k_drives[] = {"B:\\", "A:", "C:\\TMP\\"};
const char* const k_comments[] = {"ish ver 2.01", "jis7 ish",
                                  "LHA 2.13 archive",
                                  "\x83\x51\x81\x5B\x83\x80", "shift-jis 8bit"};

std::string make_name(rng& r, const gen_options& o,
                      std::set<std::string>& bases) {
  // A base already in use sends the loop round again with everything drawn anew, extension and
  // prefix included.
  for (;;) {
    std::string base;
    if (chance(r, o.sjis_name_prob)) {
      int n = between(r, 1, 4);
      for (int i = 0; i < n; ++i)
        base += k_sjis_chars[pick(r, std::size(k_sjis_chars))];
    } else {
      static const char k_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      static const char k_alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
      int n = between(r, 3, 8);
      // The first character is a letter. The bounds 26 and 37 are the lengths of the two alphabets
      // without their closing NUL.
      base += k_letters[pick(r, 26)];
      for (int i = 1; i < n; ++i) base += k_alnum[pick(r, 37)];
    }
    std::string ext = k_extensions[pick(r, std::size(k_extensions))];
    // One draw decides between the three cases. With 0.1 for drives and 0.2 for directories, 0.05
    // gives a drive, 0.25 a directory and 0.3 or more no prefix.
    double u = unit(r);
    std::string prefix;
    if (u < o.drive_name_prob)
      prefix = k_drives[pick(r, std::size(k_drives))];
    else if (u < o.drive_name_prob + o.directory_name_prob)
      prefix = k_directories[pick(r, std::size(k_directories))];
    if (bases.insert(base).second) return prefix + base + "." + ext;
  }
}

// ---------------------------------------------------------------------------
// Lines of an ish file.

std::int32_t part_total(const gen_ish_file& f, int part) {
  // Parts count from 0 here, while the lines of a part count from 1.
  return f.part_lines[static_cast<std::size_t>(part)];
}

gen_kind kind_of(const gen_ish_file& f, int part, std::int32_t n) {
  std::int32_t t = part_total(f, part);
  if (n == 1)
    return !f.split ? gen_kind::header
                    : (f.banner_first ? gen_kind::banner
                                      : gen_kind::labelled_header);
  if (n == t || n % f.separator_every == 0)
    return f.split ? gen_kind::labelled_separator : gen_kind::separator;
  return gen_kind::data;
}

bool is_ish(gen_kind k) { return k != gen_kind::other; }

bool is_separator(gen_kind k) {
  return k == gen_kind::separator || k == gen_kind::labelled_separator;
}

// Data bytes are drawn from characters that include '<', '=' and '-', so a line could begin like a
// template by chance. Changing the third byte is enough: "<<<" becomes "<<x".
void keep_off_templates(std::string& s) {
  if (s.compare(0, 3, "<<<") == 0 || s.compare(0, 3, "===") == 0 ||
      s.compare(0, 3, "---") == 0)
    s[2] = 'x';
}

// The text depends only on the file's seed, the part, the line number and the variant, so any line
// can be made without those before it, and a repeat of a posting has the same bytes. Variant 0 is
// the original; any other number gives a text of the same length that differs from it.
std::string data_text(const gen_ish_file& f, int part, std::int32_t n,
                      std::uint32_t variant) {
  std::uint64_t h = mix(mix(f.seed, static_cast<std::uint64_t>(part) + 1),
                        static_cast<std::uint64_t>(n));
  rng r{h};
  bool short_line = unit(r) < f.short_line_prob;
  std::size_t length = short_line ? 78 : 79;
  std::string s(length, '!');
  // A short line begins with 0xA1 or 0xA3 and a full one with a byte from 0x21 to 0x7C, so the
  // first byte tells the two lengths apart.
  if (short_line)
    s[0] = static_cast<char>((next(r) & 1) != 0 ? 0xA1 : 0xA3);
  else
    s[0] = static_cast<char>(0x21 + below(r, 0x7C - 0x21 + 1));
  // 0x21 to 0x7E, 94 printable characters: a data line holds no blank, no line end and no Ctrl-Z.
  for (std::size_t i = 1; i < length; ++i)
    s[i] = static_cast<char>(0x21 + below(r, 94));
  keep_off_templates(s);
  if (variant == 0) return s;
  const std::string original = s;
  // Seeded from the line and the variant, so the same variant damages the same line in the same
  // way each time.
  rng v{mix(h, variant)};
  for (;;) {
    // Position 0 is left alone, as the first byte goes with the length of the line.
    std::size_t p = 1 + pick(v, length - 1);
    unsigned old = static_cast<unsigned char>(s[p]);
    // Moves the byte on by 1 to 93 places in a ring of 94, so it cannot land on itself. For '~',
    // place 93, a draw of 0 gives (93 + 1) % 94 = 0, which is '!'.
    s[p] = static_cast<char>(0x21 + (old - 0x21 + 1 + below(v, 93)) % 94);
    keep_off_templates(s);
    // The template guard can undo the change: in a line that begins "<<x", turning the 'x' into
    // '<' gets it turned back. Then another byte is tried.
    if (s != original) return s;
  }
}

// Part 0 of three reads "part 1/3".
std::string designation(const gen_ish_file& f, int part) {
  return "part " + std::to_string(part + 1) + "/" +
         std::to_string(f.part_lines.size());
}

// Taken from the lines of all parts, so the headers of every part of a file show the same number.
// Parts of 10 and 20 lines with seed 5 give 30 * 57 + 5 = 1715.
std::string header_number(const gen_ish_file& f) {
  std::int64_t sum = 0;
  for (std::int32_t t : f.part_lines) sum += t;
  return std::to_string(sum * 57 + static_cast<std::int64_t>(f.seed % 997));
}

// Gives a header for any part, also for one whose first line is a banner; whether it belongs there
// is the caller's choice. header_rest closes the bracket, as in "<<< A.LZH part 1/2 ( ish file ) [
// 1715 bytes ]".
std::string header_text(const gen_ish_file& f, int part) {
  if (!f.split)
    return "<<< " + f.name + " ( " + f.comment + " ) [ " + header_number(f) +
           " " + f.header_rest;
  return "<<< " + f.name + " " + designation(f, part) + " ( " + f.comment +
         " ) [ " + header_number(f) + " " + f.header_rest;
}

// Expects n from 1 to the part's total. Only data lines heed the variant; the other kinds have one
// text each. Separators carry their own line number, as in "--- A.LZH (8/20) ---".
std::string line_text(const gen_ish_file& f, int part, std::int32_t n,
                      std::uint32_t variant) {
  std::int32_t t = part_total(f, part);
  switch (kind_of(f, part, n)) {
    case gen_kind::header:
    case gen_kind::labelled_header:
      return header_text(f, part);
    case gen_kind::banner:
      return "=== <" + designation(f, part) + "> [ " + std::to_string(t) +
             " lines] ===";
    case gen_kind::separator:
      return "--- " + f.name + " (" + std::to_string(n) + "/" +
             std::to_string(t) + ") ---";
    case gen_kind::labelled_separator:
      return "--- " + f.name + " " + designation(f, part) + " (" +
             std::to_string(n) + "/" + std::to_string(t) + ") ---";
    case gen_kind::data:
      return data_text(f, part, n, variant);
    // kind_of does not return this kind; the case completes the switch and falls out to the empty
    // string.
    case gen_kind::other:
      break;
  }
  return {};
}

// The record that goes with line_text for the same arguments. The variant is cleared for lines
// that are not data, so a record differs from the original's only where the text does.
gen_line ish_line(const gen_corpus& c, std::size_t file, int part,
                  std::int32_t n, std::uint32_t variant) {
  gen_line l;
  l.kind = kind_of(c.files[file], part, n);
  l.file = static_cast<std::int32_t>(file);
  l.part = part;
  l.number = n;
  l.variant = l.kind == gen_kind::data ? variant : 0;
  return l;
}

// ---------------------------------------------------------------------------
// Other lines: menus, prompts, chatter. None is an ish line: each has a
// blank or is short, and none begins with "<<<", "===" or "---".

const char* const k_chatter[] = {
    "-- More --",
    "Read next message (Y/N)?",
    "",
    "",
    "[MAIN] Command ? ",
    "1) Mail  2) Files  3) Chat  G) Goodbye",
    "Download protocol: (X)modem (Y)modem (Z)modem",
    "Ready to send. Start your download now.",
    "Subject: new files uploaded",
    "From: SYSOP    To: ALL",
    "== Files board ==",
    "-- Press RETURN --",
    "OK",
    ">",
    "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
    "\x8C\x66\x8E\xA6\x94\xC2 \x82\xC9\x82\xE6\x82\xA4\x82\xB1\x82\xBB",
    "  (continued)",
    "\tindented with a tab",
    "Y",
    "N",
};

std::string other_text(rng& r, const gen_options& o) {
  if (chance(r, o.long_other_prob)) {
    std::string s;
    // The text grows by ten bytes at a time, so 255 ends up as 260. Each such line is over the 254
    // bytes at which the reader cuts.
    std::int32_t length = between(r, 255, 600);
    while (s.size() < static_cast<std::size_t>(length)) s += "long line ";
    return s;
  }
  // The four composed forms below weigh as much as four more entries of the table.
  std::uint64_t k = below(r, std::size(k_chatter) + 4);
  if (k < std::size(k_chatter)) return k_chatter[k];
  switch (k - std::size(k_chatter)) {
    case 0:
      return "Msg #" + std::to_string(below(r, 9000) + 1) + " From: USER" +
             std::to_string(below(r, 500)) + " To: ALL";
    case 1:
      // 79 bytes, but with a blank in it.
      return std::string(40, '*') + " " + std::string(38, '*');
    case 2:
      // 79 bytes beginning with a blank.
      return " " + std::string(78, '#');
    default:
      return "Time left: " + std::to_string(below(r, 120)) + " min";
  }
}

// Chatter that looks like template lines and is none: each is shorter than
// a data line, and the line classes' templates fail on it. Those with a
// word after "<<<" set the name that the scanner's search keeps; words
// says whether one may stand here.
std::string chatter_text(rng& r, const gen_corpus& c, bool words) {
  // The kinds that begin with "<<<" stand last, so a lower bound shuts them out: with words false,
  // only cases 0 to 5 can be drawn. Case 4 holds "<<<" too, but behind a "> ".
  const std::uint64_t kinds = words ? 9 : 6;
  std::string name = "SOMEWHERE.LZH";
  if (!c.files.empty()) name = c.files[pick(r, c.files.size())].name;
  // No generated name has a lower-case letter: announced nowhere.
  const std::string unknown = "old" + std::to_string(below(r, 1000)) + ".lzh";
  const std::string n = std::to_string(between(r, 1, 99));
  const std::string t = std::to_string(between(r, 100, 300));
  switch (below(r, kinds)) {
    case 0:
      // At most 70 characters, under the 78 of the shortest data line.
      return std::string(static_cast<std::size_t>(between(r, 3, 70)), '-');
    case 1:
      return std::string(static_cast<std::size_t>(between(r, 3, 70)), '=');
    case 2:
      // A number or blank inside the brackets that no separator allows.
      return chance(r, 0.5)
                 ? "--- " + unknown + " ( " + n + " / " + t + " ) ---"
                 : "--- End of message ---";
    case 3:
      return "> --- " + name + " (" + n + "/" + t + ") ---";
    case 4:
      return "> <<< " + name + " ( ish file ) [ " + t + " bytes ]";
    case 5:
      // A banner needs its line count in brackets.
      return "=== <part " + std::to_string(between(r, 1, 3)) + "/3> ===";
    case 6:
      return "<<< see below";
    case 7:
      // Four at least, so that something follows the first three.
      return std::string(static_cast<std::size_t>(between(r, 4, 70)), '<');
    default:
      return "<<< " + unknown + " ( uploaded later )";
  }
}

// ---------------------------------------------------------------------------
// Emitting a log line by line: the bytes and what each line is.

enum class ending : unsigned char { crlf, lf, cr, none };

// One line on its way from emit_log to a sink. The record says what the line is, the text and the
// end say what is written.
struct emitted {
  gen_line line;
  std::string text;  // as written, Ctrl-Z bytes included, no line end
  ending end = ending::crlf;
  bool ish = false;
  bool tail = false;  // the Ctrl-Z bytes after the last line
};

// Both ends of a range count as lost.
bool in_lost(const gen_posting& p, std::int32_t n) {
  for (const gen_range& g : p.lost)
    if (n >= g.first && n <= g.last) return true;
  return false;
}

template <class Sink>
void emit_log(const gen_corpus& c, std::size_t log, Sink&& sink) {
  // Hands the log to sink in order, item by item. The sequence depends only on the corpus and the
  // log's seed, so separate calls for bytes, counts and records get the same lines.
  const gen_log& g = c.logs[log];
  const gen_options& o = c.options;
  rng r{mix(g.seed, 0x1EDull)};
  double ish_bytes = 0, other_bytes = 0;
  // The latest line waits here until the next one comes or the log ends, so sink runs one line
  // behind.
  bool have = false;
  emitted held;

  auto choose_end = [&]() {
    switch (g.ends) {
      case gen_line_end::crlf:
        return ending::crlf;
      case gen_line_end::lf:
        return ending::lf;
      case gen_line_end::cr:
        return ending::cr;
      case gen_line_end::mixed:
        break;
    }
    // Relies on the order of the enum: 0 to 2 are crlf, lf and cr, so none cannot be drawn. Only
    // logs with mixed ends spend a draw here.
    return static_cast<ending>(below(r, 3));
  };
  // Chatter draws from a stream of its own, so that the rest of the log
  // keeps its bytes.
  rng talk{mix(g.seed, 0xC4A7ull)};
  double lines = 0, chatter_lines = 0;
  // One line is held back, so that the last can lose its line end. Bytes
  // are counted as `counted` bytes of text where chatter stands in for an
  // other line of that size.
  auto put = [&](const gen_line& line, std::string text,
                 std::size_t counted = std::string::npos) {
    if (counted == std::string::npos) counted = text.size();
    // May put the bytes anywhere, also before the first or after the last character. They are
    // dropped on reading, so the line keeps its record.
    if (chance(r, o.ctrl_z_prob)) {
      int n = between(r, 1, 2);
      for (int i = 0; i < n; ++i)
        text.insert(pick(r, text.size() + 1), 1, '\x1A');
      counted += static_cast<std::size_t>(n);
    }
    emitted e;
    e.line = line;
    e.text = std::move(text);
    e.end = choose_end();
    e.ish = is_ish(line.kind);
    // Counts the line end as well, so even an empty line adds at least one byte. The loop that
    // fills up to other_ratio needs that to come to an end.
    double bytes =
        static_cast<double>(counted) + (e.end == ending::crlf ? 2 : 1);
    (e.ish ? ish_bytes : other_bytes) += bytes;
    lines += 1;
    if (have) sink(held);
    held = std::move(e);
    have = true;
  };
  // words: a line with a word after "<<<" may stand here.
  auto put_other = [&](bool words) {
    // Drawn even if chatter then takes its place, which keeps r in step. The limit is a share of
    // all lines put so far, ish lines too: with chatter at 0.25 the first other line may be
    // chatter, and the second chatter line has to wait until four lines are out.
    std::string text = other_text(r, o);
    // A long line stays, as the reader cuts it into several, and so does an
    // empty one, which may end a line that ends in a bare CR: the logs keep
    // their lines where chatter comes in.
    if (o.chatter <= 0 || chatter_lines >= o.chatter * (lines + 1) ||
        text.empty() || text.size() > 254) {
      put(gen_line{}, std::move(text));
      return;
    }
    chatter_lines += 1;
    gen_line l;
    std::string said = chatter_text(talk, c, words);
    // The record notes that the line begins with "<<<", which is all that sets it apart from the
    // other chatter.
    l.see_word = said.compare(0, 3, "<<<") == 0;
    put(l, std::move(said), text.size());
  };
  // Whether the posting's first line that the scanner may start on is a
  // header, or "<<< see below" stands before it: either sets the name.
  auto named_start = [&](const gen_posting& p) {
    if (p.see_below) return true;
    if (o.posting_headers && p.lines.first > 1) return true;
    // A banner or a line from the middle of a part does not set the name, so no word line may
    // stand before such a posting.
    gen_kind k = kind_of(c.files[p.file], p.part, p.lines.first);
    return k == gen_kind::header || k == gen_kind::labelled_header;
  };

  std::int32_t intro = between(r, 1, 4);
  // Looks ahead to the first posting, as the opening lines stand right before it. Without postings
  // there is nothing to name wrongly.
  const bool first_named = g.postings.empty() || named_start(g.postings[0]);
  for (std::int32_t i = 0; i < intro; ++i) put_other(first_named);
  for (const gen_posting& p : g.postings) {
    const bool named = named_start(p);
    // At least one other line stands between two postings, whatever the ratio. The loop after it
    // tops up against the ish bytes written so far: after 8100 of them and with a ratio of 0.5, it
    // goes on until other lines make up 4050.
    std::int32_t block = between(r, 1, 4);
    for (std::int32_t i = 0; i < block; ++i) put_other(named);
    while (other_bytes < o.other_ratio * ish_bytes) put_other(named);
    if (p.see_below) {
      gen_line see;
      see.see_word = true;
      put(see, "<<< see below");
    }
    if (o.posting_headers && p.lines.first > 1) {
      gen_line header;
      header.kind =
          c.files[p.file].split ? gen_kind::labelled_header : gen_kind::header;
      header.file = static_cast<std::int32_t>(p.file);
      header.part = p.part;
      header.number = 1;
      put(header, header_text(c.files[p.file], p.part));
    }
    for (std::int32_t n = p.lines.first; n <= p.lines.last; ++n) {
      // A lost line leaves no gap and takes no draw.
      if (in_lost(p, n)) continue;
      // Other lines may break into a posting but not come before its first line here. They are
      // asked for without words after "<<<", as such a word would change the name in the middle of
      // the posting.
      if (n != p.lines.first && chance(r, o.inside_other_prob)) {
        std::int32_t k = between(r, 1, 2);
        for (std::int32_t i = 0; i < k; ++i) put_other(false);
      }
      std::uint32_t variant = n == p.corrupted ? p.variant : 0;
      gen_line l = ish_line(c, p.file, p.part, n, variant);
      // Uses the variant from the record, not the one asked for, so record and text agree on lines
      // that are not data.
      put(l, line_text(c.files[p.file], p.part, n, l.variant));
    }
  }
  // An unterminated log stops right after its last posting, so that the line losing its end is one
  // of that posting. A log without postings gets closing lines in any case.
  if (!g.unterminated || g.postings.empty()) {
    std::int32_t outro = between(r, 1, 3);
    // Nothing follows for a word to name.
    for (std::int32_t i = 0; i < outro; ++i) put_other(true);
  }
  if (have) {
    if (g.unterminated) held.end = ending::none;
    sink(held);
  }
  // Comes after the held line, even one without an end, so the Ctrl-Z bytes then sit directly
  // behind its text.
  if (g.trailing_ctrl_z) {
    emitted tail;
    tail.text.assign(static_cast<std::size_t>(between(r, 1, 3)), '\x1A');
    tail.end = ending::none;
    tail.tail = true;
    sink(tail);
  }
}

void append_bytes(std::string& out, const emitted& e) {
  out += e.text;
  switch (e.end) {
    case ending::crlf:
      out += "\r\n";
      break;
    case ending::lf:
      out += '\n';
      break;
    case ending::cr:
      out += '\r';
      break;
    case ending::none:
      break;
  }
}

// What the program's line reader returns from these lines: Ctrl-Z dropped,
// lines cut at 254 bytes, a bare CR followed by LF taken as one line end,
// and a last line without a line end (or ended by a bare CR that is the
// file's last byte) never seen.
gen_vfile read_like_program(const std::vector<emitted>& items,
                            std::vector<std::string>* texts) {
  // texts may be null. If given, it gets one string for each record, in the same order.
  gen_vfile f;
  auto push = [&](const gen_line& line, std::string text) {
    f.lines.push_back(line);
    if (texts != nullptr) texts->push_back(std::move(text));
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const emitted& e = items[i];
    std::string content;
    // Dropped before the cutting, so Ctrl-Z bytes do not count towards the 254.
    for (char ch : e.text)
      if (ch != '\x1A') content += ch;
    // 600 bytes make two full pieces and a rest of 92. Exactly 254 make one piece and an empty
    // rest, which still counts as a line if a line end follows.
    std::size_t pieces = content.size() / 254;
    for (std::size_t j = 0; j < pieces; ++j)
      push(gen_line{}, content.substr(j * 254, 254));
    // A line that had to be cut is no longer the line it was written as, so its rest is recorded
    // as an other line, like the pieces before it.
    gen_line last = pieces == 0 ? e.line : gen_line{};
    std::string rest = content.substr(pieces * 254);
    switch (e.end) {
      case ending::none:
        // The rest is dropped, while full pieces pushed above remain.
        break;
      case ending::crlf:
      case ending::lf:
        push(last, rest);
        break;
      case ending::cr: {
        // The byte that follows the CR in the file, or -1 at its end. It is taken from the raw
        // text, so a Ctrl-Z counts: a CR before the trailing Ctrl-Z bytes does end a line.
        int ahead = -1;
        for (std::size_t k = i + 1; k < items.size() && ahead < 0; ++k) {
          const emitted& n = items[k];
          if (!n.text.empty())
            ahead = static_cast<unsigned char>(n.text[0]);
          else if (n.end == ending::lf)
            ahead = '\n';
          else if (n.end != ending::none)
            ahead = '\r';
        }
        // The CR is the last byte of the file, so the line is not returned.
        if (ahead < 0) break;
        push(last, rest);
        // No text holds an LF, so this one can only be the end of an empty line right after the
        // CR. That item is skipped, or it would show up as a line of its own.
        if (ahead == '\n') ++i;  // that empty line's LF ended this one
        break;
      }
    }
  }
  return f;
}

// ---------------------------------------------------------------------------
// Planning which lines go into which log.

struct planned {
  gen_posting posting;
  std::size_t log = 0;
  // Most postings draw a key from 0 up to 1. The two pieces of a spread posting take 2.0 and -1.0,
  // which puts the first at the end of its log and the second at the start of the next.
  double key = 0;  // order within the log
};

// Brings options into the ranges that planning relies on. The lower bound is settled before the
// upper one is raised to it: 5 to 3 becomes 5 to 5.
gen_options sane(gen_options o) {
  o.min_parts = std::max(1, o.min_parts);
  o.max_parts = std::max(o.min_parts, o.max_parts);
  // Two lines leave room for an opening line and the closing separator.
  o.min_lines = std::max<std::int32_t>(2, o.min_lines);
  o.max_lines = std::max(o.min_lines, o.max_lines);
  // 0 stays, as it tells new_file to draw a distance for each file.
  if (o.separator_every != 0)
    o.separator_every = std::max<std::int32_t>(4, o.separator_every);
  o.logs = std::max<std::size_t>(1, o.logs);
  // An entry is picked from this list for each log, so it must not be empty.
  if (o.line_ends.empty()) o.line_ends = {gen_line_end::crlf};
  return o;
}

gen_ish_file new_file(rng& r, const gen_options& o,
                      std::set<std::string>& bases) {
  gen_ish_file f;
  f.name = make_name(r, o, bases);
  f.seed = next(r);
  int parts = between(r, o.min_parts, o.max_parts);
  f.split = parts > 1;
  // Files in one part spend no draw on this, as split is tested first.
  f.banner_first = f.split && chance(r, o.banner_prob);
  f.separator_every =
      o.separator_every != 0 ? o.separator_every : between(r, 8, 40);
  for (int p = 0; p < parts; ++p)
    f.part_lines.push_back(between(r, o.min_lines, o.max_lines));
  f.comment = k_comments[pick(r, std::size(k_comments))];
  f.header_rest = chance(r, 0.5) ? "bytes ]" : "]";
  // Copied into the file, so that the text of a line can be made without the options.
  f.short_line_prob = o.short_line_prob;
  return f;
}

// The first separator line at or after n.
std::int32_t separator_from(const gen_ish_file& f, int part, std::int32_t n) {
  // Rounds n up to a multiple of the distance and stops at the last line, a separator as well.
  // With 20 lines and a distance of 8, 9 gives 16, and 17 gives 24 and so 20.
  std::int32_t t = part_total(f, part);
  std::int32_t k = f.separator_every;
  std::int32_t s = ((std::max<std::int32_t>(n, 2) + k - 1) / k) * k;
  return std::min(s, t);
}

// Each log has one slot at its end and one at its start for a piece of a
// posting spread over two logs.
bool take_slots(std::vector<unsigned char>& slots, std::size_t first_log) {
  // Bit 1 marks the end of a log as taken, bit 2 its start. Either both slots are taken or
  // neither, and first_log must not be the last log.
  if ((slots[first_log] & 1) != 0 || (slots[first_log + 1] & 2) != 0)
    return false;
  slots[first_log] = static_cast<unsigned char>(slots[first_log] | 1);
  slots[first_log + 1] = static_cast<unsigned char>(slots[first_log + 1] | 2);
  return true;
}

// A leftover of lines a to b of a part, named after the file's leftovers
// so far, which are the last ones made.
void add_leftover(gen_corpus& c, std::size_t fi, int part, std::int32_t a,
                  std::int32_t b) {
  // Counts back only over the run of this file's leftovers. That works because plan_file finishes
  // one file before the next. The first is named ".%00", the second ".%01".
  int before = 0;
  for (auto l = c.leftovers.rbegin(); l != c.leftovers.rend() && l->file == fi;
       ++l)
    ++before;
  gen_leftover l;
  l.file = fi;
  l.part = part;
  l.lines = {a, b};
  l.name = gen_dos_base_name(c.files[fi].name) + ".%" + two_digits(before);
  c.leftovers.push_back(l);
}

// Shares out the lines of one file among logs and leftovers. The parts go to neighbouring logs
// from a random one on, wrapping round after the last; keys settle the order within a log later.
void plan_file(rng& r, gen_corpus& c, std::size_t fi,
               std::vector<planned>& plan, std::vector<unsigned char>& slots) {
  const gen_options& o = c.options;
  const gen_ish_file& f = c.files[fi];
  const std::size_t logs = c.logs.size();
  const int parts = static_cast<int>(f.part_lines.size());
  const std::size_t home = pick(r, logs);
  // The part to be left incomplete, or -1, which matches no part.
  const int missing = chance(r, o.missing_prob) ? between(r, 0, parts - 1) : -1;
  const std::int32_t k = f.separator_every;
  // Drawn only when asked for, so that other corpora keep their bytes.
  auto starts_in_leftover = [&]() {
    return o.start_in_leftover_prob > 0 && chance(r, o.start_in_leftover_prob);
  };
  // The reference points into plan and holds only until the next posting is added, so callers set
  // their flag at once.
  auto add = [&](int in_part, std::int32_t a, std::int32_t b, std::size_t where,
                 double key) -> gen_posting& {
    planned p;
    p.posting.file = fi;
    p.posting.part = in_part;
    p.posting.lines = {a, b};
    p.log = where;
    p.key = key;
    plan.push_back(p);
    return plan.back().posting;
  };
  for (int part = 0; part < parts; ++part) {
    const std::int32_t t = part_total(f, part);
    const std::size_t log = (home + static_cast<std::size_t>(part)) % logs;
    if (o.small_postings != 0) {
      // Pieces that end on a separator line, the next one starting on a
      // data line, so that each is a fragment of its own.
      const bool carried = starts_in_leftover();
      std::int32_t from = 1;
      while (from <= t) {
        std::int32_t to = from;
        // Takes one to three separators. With a distance of 8 and two of them, the first piece is
        // 1 to 16. The search restarts at to + 1, or it would find the same separator again. If
        // the line after the piece is no data line, as when the part ends at 17, the piece takes
        // it in too.
        int seps = between(r, 1, 3);
        for (int i = 0; i < seps && to < t; ++i)
          to = separator_from(f, part, i == 0 ? to : to + 1);
        while (to < t && kind_of(f, part, to + 1) != gen_kind::data) ++to;
        if (carried && from == 1 && to < t)
          add_leftover(c, fi, part, from, to);
        else if (!(missing == part && from > 1 && from <= t / 2))
          add(part, from, to, pick(r, logs), unit(r));
        from = to + 1;
      }
      // Small postings skip the spreading, repeating and partial copies below.
      continue;
    }
    // The length leaves room for the cut: with a distance of 8 and 30 lines, the draw runs from 2
    // to 20 and the cut falls on 8, 16 or 24.
    if (t >= 2 * k + 2 && starts_in_leftover()) {
      // A separator below t - 1, so that the rest starts on a data line and
      // its fragment begins there.
      std::int32_t cut = separator_from(f, part, between(r, 2, t - k - 2));
      add_leftover(c, fi, part, 1, cut);
      add(part, cut + 1, t, log, unit(r));
    } else if (missing == part && t >= 8) {
      // Either the end is cut off, at least the last line, or the start, at least the first three.
      // A repeat drawn further down may still bring the whole part.
      if (chance(r, 0.5))
        add(part, 1, between(r, std::min(k + 1, t - 1), t - 1), log, unit(r));
      else
        add(part, between(r, 4, t - 1), t, log, unit(r));
    } else if (logs >= 2 && t >= 2 * k + 6 && chance(r, o.spread_prob)) {
      // Moves down until the line after the cut is data: with a distance of 8, a cut at 15 has
      // separator 16 behind it and becomes 14. The second piece then goes back by up to four
      // lines, which both logs hold.
      std::int32_t cut = between(r, k + 1, t - k - 2);
      while (kind_of(f, part, cut + 1) != gen_kind::data) --cut;
      std::int32_t overlap = between(r, 0, 4);
      // At most the last log but one, so that l1 + 1 exists.
      std::size_t l1 = std::min(log, logs - 2);
      if (take_slots(slots, l1)) {
        add(part, 1, cut, l1, 2.0).spread = true;
        add(part, cut + 1 - overlap, t, l1 + 1, -1.0).spread = true;
      } else {
        // The place at the log's edge is taken, so the part is posted whole.
        add(part, 1, t, log, unit(r));
      }
    } else {
      add(part, 1, t, log, unit(r));
    }
    if (chance(r, o.repeat_prob))
      add(part, 1, t, pick(r, logs), unit(r)).repeat = true;
    if (t >= 4 && chance(r, o.partial_prob)) {
      std::int32_t a = between(r, 2, t - 1);
      // Reaches at least the first separator from a on, so a partial copy holds one.
      std::int32_t b = between(r, separator_from(f, part, a), t);
      add(part, a, b, pick(r, logs), unit(r)).repeat = true;
    }
  }
}

// Works on the posting's own line range, and picks the lost lines before the corrupted one, which
// must not be among them.
void add_defects(rng& r, const gen_corpus& c, gen_posting& p) {
  const gen_options& o = c.options;
  const gen_ish_file& f = c.files[p.file];
  const std::int32_t a = p.lines.first, b = p.lines.last;
  if (b - a >= 8 && chance(r, o.lost_prob)) {
    // The first line and the last two stay. For a posting of 1 to 20 and x at 15, n is at most 4,
    // so 18 is the last line that can go.
    std::int32_t x = between(r, a + 1, b - 2);
    std::int32_t n = between(r, 1, std::min<std::int32_t>(10, b - 1 - x));
    p.lost.push_back({x, x + n - 1});
  }
  if (chance(r, o.corrupt_prob)) {
    // Looks for a data line that is still there and gives up after eight tries, so a posting may
    // stay undamaged even though corruption was drawn.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::int32_t n = between(r, a, b);
      if (kind_of(f, p.part, n) == gen_kind::data && !in_lost(p, n)) {
        p.corrupted = n;
        // From 1 to 1000, as 0 would be the original text.
        p.variant = static_cast<std::uint32_t>(below(r, 1000)) + 1;
        break;
      }
    }
  }
  p.see_below = chance(r, o.see_below_prob);
}

std::uint64_t posting_bytes(const gen_posting& p) {
  return static_cast<std::uint64_t>(p.lines.last - p.lines.first + 1) * 81;
}

void plan_leftovers(rng& r, gen_corpus& c) {
  const std::size_t files = c.files.size();
  if (files == 0) return;
  // Starts from the leftovers that plan_file has made, so the numbers in the names go on from
  // there. A file has room for 100, ".%00" to ".%99".
  std::vector<int> used(files, 0);
  for (const gen_leftover& l : c.leftovers) ++used[l.file];
  std::size_t at = pick(r, files);
  for (std::size_t i = 0; i < c.options.leftovers; ++i) {
    std::size_t tries = 0;
    // Moves on to the next file with a free number. If all are full, fewer leftovers are made than
    // asked for.
    while (used[at] >= 100 && tries < files) {
      at = (at + 1) % files;
      ++tries;
    }
    if (used[at] >= 100) return;
    const gen_ish_file& f = c.files[at];
    gen_leftover l;
    l.file = at;
    l.part = between(r, 0, static_cast<std::int64_t>(f.part_lines.size()) - 1);
    const std::int32_t t = part_total(f, l.part);
    std::int32_t a = chance(r, 0.5) ? 1 : between(r, 2, t - 1);
    // A leftover ends on a separator. With a distance of 8, 30 lines and a at 3, b is drawn from 8
    // to 30, and 18 moves on to 24. The loop stops at the last line at the latest.
    std::int32_t b = separator_from(f, l.part, a);
    b = between(r, b, t);
    while (b < t && !is_separator(kind_of(f, l.part, b))) ++b;
    l.lines = {a, b};
    l.name = gen_dos_base_name(f.name) + ".%" + two_digits(used[at]);
    ++used[at];
    c.leftovers.push_back(l);
    // Steps one to three files on, which spreads the leftovers over the files.
    at = (at + 1 + pick(r, 3)) % files;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

gen_options gen_clean_options() {
  gen_options o;
  // A part banner takes over a fragment of a file not split that stands
  // before it in the log, so such a file would never finish.
  o.banner_prob = 0;
  // Ctrl-Z bytes, long lines and other lines inside postings stay in, as they lose no ish line.
  // What is switched off below would repeat, split, damage or drop lines.
  o.ctrl_z_prob = 0.02;
  o.trailing_ctrl_z_prob = 0.3;
  o.inside_other_prob = 0.02;
  o.long_other_prob = 0.01;
  o.repeat_prob = 0;
  o.partial_prob = 0;
  o.spread_prob = 0;
  o.lost_prob = 0;
  o.corrupt_prob = 0;
  o.missing_prob = 0;
  o.unterminated_prob = 0;
  o.see_below_prob = 0;
  return o;
}

gen_options gen_quiet_options() {
  gen_options o = gen_clean_options();
  o.ctrl_z_prob = 0;
  o.trailing_ctrl_z_prob = 0;
  o.inside_other_prob = 0;
  o.long_other_prob = 0;
  // Other lines do not vanish: emit_log still writes a few around each posting, whatever the
  // ratio.
  o.other_ratio = 0;
  o.line_ends = {gen_line_end::lf};
  return o;
}

gen_corpus gen_hand_corpus(std::vector<gen_ish_file> files,
                           std::vector<std::vector<gen_posting>> logs) {
  // Takes files and postings as they are given, with no defects added and no leftovers. The seeds
  // are fixed, so the same arguments give the same bytes.
  gen_corpus c;
  c.seed = 7;
  c.options = gen_quiet_options();
  c.files = std::move(files);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    gen_log g;
    g.name = "L000" + std::to_string(i + 1) + ".LOG";
    g.seed = 100 + i;
    g.ends = gen_line_end::lf;
    g.postings = std::move(logs[i]);
    c.logs.push_back(std::move(g));
  }
  return c;
}

gen_ish_file gen_make_file(const std::string& name,
                           const std::vector<std::int32_t>& part_lines,
                           std::int32_t separator_every, bool banner_first,
                           std::uint64_t seed) {
  gen_ish_file f;
  f.name = name;
  f.seed = seed;
  f.part_lines = part_lines;
  f.split = part_lines.size() > 1;
  f.banner_first = f.split && banner_first;
  // The distance is a divisor in kind_of, so 0 must not get through.
  f.separator_every = std::max<std::int32_t>(2, separator_every);
  f.comment = "ish file";
  f.header_rest = "bytes ]";
  return f;
}

std::string gen_line_text(const gen_ish_file& file, int part, std::int32_t n,
                          std::uint32_t variant) {
  return line_text(file, part, n, variant);
}

std::string gen_header_text(const gen_ish_file& file, int part) {
  return header_text(file, part);
}

// The undamaged file: all lines of all parts in order, headers and separators included, each ended
// by LF.
std::string gen_original_text(const gen_ish_file& file) {
  std::string s;
  for (std::size_t p = 0; p < file.part_lines.size(); ++p)
    for (std::int32_t n = 1; n <= file.part_lines[p]; ++n) {
      s += line_text(file, static_cast<int>(p), n, 0);
      s += '\n';
    }
  return s;
}

// Strips drive, directories and the last extension: "C:\TMP\A.LZH" gives "A", and "A.B.LZH" gives
// "A.B".
std::string gen_dos_base_name(const std::string& announced) {
  std::size_t i = 0;
  const std::size_t n = announced.size();
  if (n >= 2 && announced[1] == ':' &&
      ((announced[0] >= 'A' && announced[0] <= 'Z') ||
       (announced[0] >= 'a' && announced[0] <= 'z')))
    i = 2;
  std::size_t component = i;
  std::size_t dot = std::string::npos;
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(announced[i]);
    // Steps over both bytes of a pair, as the second may be a backslash, as in 0x83 0x5C. A lead
    // byte with no fitting byte behind it is taken as a single character.
    if (sjis_lead(b) && i + 1 < n &&
        sjis_trail(static_cast<unsigned char>(announced[i + 1]))) {
      i += 2;
      continue;
    }
    if (b == '\\' || b == '/') {
      component = i + 1;
      // A dot in a directory name is no extension: "X.Y\ABC" gives "ABC".
      dot = std::string::npos;
    } else if (b == '.') {
      dot = i;
    }
    ++i;
  }
  std::size_t stop = dot == std::string::npos ? n : dot;
  return announced.substr(component, stop - component);
}

std::string gen_ish_file_name(const gen_ish_file& file) {
  return gen_dos_base_name(file.name) + ".ISH";
}

gen_corpus generate_corpus(std::uint64_t seed, const gen_options& options) {
  gen_corpus c;
  c.seed = seed;
  // The options are kept in their corrected form, and emit_log reads them from the corpus again
  // when it makes the text.
  c.options = sane(options);
  const gen_options& o = c.options;
  rng r{mix(seed, 0xC0C0ull)};

  std::size_t logs = o.logs;
  // Numbers get leading zeros to one width, four digits at least, so sorting the names also sorts
  // the logs by number.
  std::size_t width = std::max<std::size_t>(4, std::to_string(logs).size());
  for (std::size_t i = 0; i < logs; ++i) {
    gen_log g;
    std::string number = std::to_string(i + 1);
    g.name = "L" + std::string(width - number.size(), '0') + number + ".LOG";
    g.seed = next(r);
    g.ends = o.line_ends[pick(r, o.line_ends.size())];
    g.unterminated = chance(r, o.unterminated_prob);
    g.trailing_ctrl_z = chance(r, o.trailing_ctrl_z_prob);
    c.logs.push_back(g);
  }

  std::vector<planned> plan;
  std::vector<unsigned char> slots(logs, 0);
  std::set<std::string> bases;
  // The target covers other lines too, so the ish lines get their share of it: 1000000 bytes with
  // a ratio of 1 leave 500000.
  const std::uint64_t goal =
      o.target_bytes == 0
          ? 0
          : static_cast<std::uint64_t>(static_cast<double>(o.target_bytes) /
                                       (1.0 + o.other_ratio));
  std::uint64_t planned_bytes = 0;
  // Only one limit holds: the number of small postings if set, else the target size if set, else
  // the number of files. It is tested between files, so the last file is planned in full and may
  // overshoot.
  for (std::size_t i = 0;; ++i) {
    if (o.small_postings != 0) {
      if (plan.size() >= o.small_postings) break;
    } else if (o.target_bytes != 0) {
      if (planned_bytes >= goal) break;
    } else if (i >= o.files) {
      break;
    }
    c.files.push_back(new_file(r, o, bases));
    std::size_t before = plan.size();
    plan_file(r, c, c.files.size() - 1, plan, slots);
    // Goes over just the postings that this file added, so each gets its defects once.
    for (std::size_t j = before; j < plan.size(); ++j) {
      add_defects(r, c, plan[j].posting);
      planned_bytes += posting_bytes(plan[j].posting);
    }
  }
  // Brings the postings into log order, then by key. Being stable, it keeps equal keys in the
  // order they were planned, so the result does not depend on the library.
  std::stable_sort(plan.begin(), plan.end(),
                   [](const planned& a, const planned& b) {
                     if (a.log != b.log) return a.log < b.log;
                     return a.key < b.key;
                   });
  for (planned& p : plan)
    c.logs[p.log].postings.push_back(std::move(p.posting));
  // Comes last in the stream, so asking for more or fewer of these leftovers does not change the
  // files or postings.
  plan_leftovers(r, c);
  return c;
}

std::string gen_log_bytes(const gen_corpus& corpus, std::size_t log) {
  std::string out;
  emit_log(corpus, log, [&](const emitted& e) { append_bytes(out, e); });
  return out;
}

gen_log_stats gen_count_log(const gen_corpus& corpus, std::size_t log) {
  gen_log_stats s;
  // Counts lines as written, so a long line counts once here though the reader returns it in
  // pieces. The trailing Ctrl-Z bytes add to ctrl_z but not to the lines.
  emit_log(corpus, log, [&](const emitted& e) {
    s.ctrl_z += static_cast<std::uint64_t>(
        std::count(e.text.begin(), e.text.end(), '\x1A'));
    if (e.tail) return;
    switch (e.end) {
      case ending::crlf:
        ++s.crlf;
        break;
      case ending::lf:
        ++s.lf;
        break;
      case ending::cr:
        ++s.cr;
        break;
      case ending::none:
        ++s.unterminated;
        break;
    }
    ++(e.ish ? s.ish_lines : s.other_lines);
  });
  return s;
}

bool write_corpus(const gen_corpus& corpus, const std::string& dir,
                  gen_write_stats* stats) {
  // An error here is not reported at once. If the directory is not there, the files below fail to
  // open and the result is false.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  gen_write_stats st;
  bool ok = true;
  std::string buffer;
  // The buffer is shared by all files, so each must end with a flush, or its last bytes would go
  // into the next one.
  auto flush = [&](std::ofstream& out) {
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
  };
  for (std::size_t i = 0; i < corpus.logs.size(); ++i) {
    std::ofstream out(dir + "/" + corpus.logs[i].name, std::ios::binary);
    emit_log(corpus, i, [&](const emitted& e) {
      std::size_t before = buffer.size();
      append_bytes(buffer, e);
      // Takes in the line end and any Ctrl-Z bytes of the line.
      if (e.ish) st.ish_bytes += buffer.size() - before;
      // Written out in pieces of about 1 MiB, so a large log is never held in memory whole. The
      // bytes are counted first, as flush empties the buffer.
      if (buffer.size() >= (1u << 20)) {
        st.bytes += buffer.size();
        flush(out);
      }
    });
    st.bytes += buffer.size();
    flush(out);
    st.postings += corpus.logs[i].postings.size();
    // Closing writes what the stream still holds, so a failure is only certain to show after it.
    out.close();
    ok = ok && !out.fail();
  }
  for (const gen_leftover& l : corpus.leftovers) {
    std::ofstream out(dir + "/" + l.name, std::ios::binary);
    const gen_ish_file& f = corpus.files[l.file];
    for (std::int32_t n = l.lines.first; n <= l.lines.last; ++n) {
      // Leftovers are written undamaged and with LF ends. They count in leftover_files but not in
      // bytes.
      buffer += line_text(f, l.part, n, 0);
      buffer += '\n';
    }
    flush(out);
    out.close();
    ok = ok && !out.fail();
    ++st.leftover_files;
  }
  if (stats != nullptr) *stats = st;
  return ok;
}

gen_vfile gen_log_file(const gen_corpus& corpus, std::size_t log) {
  std::vector<emitted> items;
  // Collects the whole log first, because the reader model has to look ahead after a bare CR.
  emit_log(corpus, log, [&](const emitted& e) { items.push_back(e); });
  return read_like_program(items, nullptr);
}

std::vector<std::string> gen_log_texts(const gen_corpus& corpus,
                                       std::size_t log) {
  std::vector<emitted> items;
  emit_log(corpus, log, [&](const emitted& e) { items.push_back(e); });
  // Built from the same items as gen_log_file, so text i belongs to record i there.
  std::vector<std::string> texts;
  read_like_program(items, &texts);
  return texts;
}

// The directory as the reader would see it after write_corpus. Leftovers skip the reader model:
// their lines all end in LF and are short, so each is read back as it was written.
gen_dir gen_initial_dir(const gen_corpus& corpus) {
  gen_dir dir;
  for (std::size_t i = 0; i < corpus.logs.size(); ++i)
    dir[corpus.logs[i].name] = gen_log_file(corpus, i);
  for (const gen_leftover& l : corpus.leftovers) {
    gen_vfile& f = dir[l.name];
    for (std::int32_t n = l.lines.first; n <= l.lines.last; ++n)
      f.lines.push_back(ish_line(corpus, l.file, l.part, n, 0));
  }
  return dir;
}

std::vector<std::string> gen_log_names(const gen_corpus& corpus) {
  std::vector<std::string> names;
  for (const gen_log& g : corpus.logs) names.push_back(g.name);
  std::sort(names.begin(), names.end());
  return names;
}
