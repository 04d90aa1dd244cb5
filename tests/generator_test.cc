#include "support/generator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "scan/line_class.h"
#include "support/velkor_run.h"

namespace {

// A line class as the literal scanf templates of the start set decide it,
// with the fields a separator carries.
struct classified {
  gen_kind kind = gen_kind::other;
  std::string name, label;
  long n = 0, t = 0;
};

// Decides by the first byte and by the length without line end: 79 bytes need a first byte of 0x21
// to 0x7C, while 78 bytes also allow 0xA1 or 0xA3. A blank or tab anywhere rules the line out.
bool data_line_rule(const std::string& s) {
  if (s.empty() || s.find_first_of(" \t") != std::string::npos) return false;
  // Where char is signed, 0xA1 would be negative and never equal the constants below, hence the
  // cast.
  unsigned char b = static_cast<unsigned char>(s[0]);
  if (s.size() == 79) return b >= 0x21 && b <= 0x7C;
  if (s.size() == 78) return b == 0xA1 || b == 0xA3 || (b >= 0x21 && b <= 0x7C);
  return false;
}

// Takes the first template whose conversions all succeed; the data rule comes last, and a text
// that fits nothing keeps gen_kind::other. The scans carry no widths, so the text must be shorter
// than the 256-byte buffers; the lines from read_lines have at most 254 bytes.
classified classify(const std::string& text) {
  const std::string line = text + "\n";
  const char* l = line.c_str();
  char a[256], b[256], c[256], d[256];
  long n = 0, t = 0;
  classified r;
  // On "<<< A.LZH part 1/2 (" this template wants "(" where it meets "p" and returns 1, so the
  // labelled template gets its turn and reads "part 1/2 " up to the parenthesis.
  if (std::sscanf(l, "<<< %s ( %[^)]) [ %ld %[^\n]\n", a, b, &n, c) == 4) {
    r.kind = gen_kind::header;
    r.name = a;
  } else if (std::sscanf(l, "<<< %s %[^(]( %[^)]) [ %ld %[^\n]\n", a, b, c, &n,
                         d) == 5) {
    r.kind = gen_kind::labelled_header;
    r.name = a;
    r.label = b;
  } else if (int p = 0, m = 0;
             std::sscanf(l, "=== <%[^1-9]%d/%d> [ %ld %[^]] ===\n", a, &p, &m,
                         &n, b) == 5) {
    // The label runs up to the first digit from 1 to 9, where %d picks up the part number; the
    // number after the slash is the count of parts.
    r.kind = gen_kind::banner;
    r.label = a;
    r.n = p;
    r.t = m;
  } else if (std::sscanf(l, "--- %s (%ld/%ld) ---", a, &n, &t) == 3) {
    // Failed attempts above may have left values in the buffers and in n, so the result takes
    // fields only inside the branch that matched.
    r.kind = gen_kind::separator;
    r.name = a;
    r.n = n;
    r.t = t;
  } else if (std::sscanf(l, "--- %s %[^(](%ld/%ld) ---", a, b, &n, &t) == 4) {
    r.kind = gen_kind::labelled_separator;
    r.name = a;
    r.label = b;
    r.n = n;
    r.t = t;
  } else if (data_line_rule(text)) {
    r.kind = gen_kind::data;
  }
  return r;
}

// The line reader's algorithm, step by step, over a log's bytes: the texts
// of the lines that a caller would use.
std::vector<std::string> read_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (;;) {
    std::string line;
    // The line feed uses up room too: 253 characters and a line feed make one line, but 254
    // characters fill the room first, and the line feed left behind then makes an empty line. A
    // run of 300 characters is split into 254 and 46.
    std::size_t room = 254;
    bool eof = false;
    while (room != 0) {
      if (pos >= bytes.size()) {
        eof = true;
        break;
      }
      char ch = bytes[pos++];
      if (ch == '\r') {
        // Telling CR from CR LF needs one more byte. With none left this counts as end of input,
        // and the line before the CR is dropped.
        if (pos >= bytes.size()) {
          eof = true;
          break;
        }
        if (bytes[pos] == '\n') ++pos;
        break;
      }
      // Ctrl-Z is skipped wherever it stands and takes no room, so it neither ends a line nor
      // moves the point where a long one is split.
      if (ch == '\x1A') continue;
      --room;
      if (ch == '\n') break;
      line += ch;
    }
    // A line still open when the bytes run out is not returned: "A\nB" gives only "A". After a
    // final line feed this drops just an empty line.
    if (eof) return lines;
    lines.push_back(line);
  }
}

// Takes a part index from 0 and prints it from 1. The blank at the end belongs to the label,
// because the template reads up to the parenthesis: part 0 of 2 gives "part 1/2 ".
std::string part_label(const gen_ish_file& f, int part) {
  return "part " + std::to_string(part + 1) + "/" +
         std::to_string(f.part_lines.size()) + " ";
}

// Checks one ish line's text against what it claims to be.
void expect_ish_line(const gen_ish_file& f, int part, std::int32_t n,
                     gen_kind kind, const std::string& text) {
  SCOPED_TRACE(f.name + " part " + std::to_string(part) + " line " +
               std::to_string(n));
  classified c = classify(text);
  // A wrong class leaves the fields below meaningless, so this returns early; it ends only this
  // helper, and the calling test goes on.
  ASSERT_EQ(c.kind, kind) << text;
  std::int32_t t = f.part_lines[static_cast<std::size_t>(part)];
  switch (kind) {
    case gen_kind::header:
      EXPECT_EQ(c.name, f.name);
      break;
    case gen_kind::labelled_header:
      EXPECT_EQ(c.name, f.name);
      EXPECT_EQ(c.label, part_label(f, part));
      break;
    case gen_kind::banner: {
      EXPECT_EQ(c.n, part + 1);
      EXPECT_EQ(c.t, static_cast<long>(f.part_lines.size()));
      // The follow phase reads banners with a label of no digit at all.
      char a[256], b[256];
      int p = 0, m = 0;
      long x = 0;
      // classify stops the label at 1 to 9 and would let a 0 through; this stricter scan must
      // succeed as well, so a 0 in the label is caught here.
      EXPECT_EQ(std::sscanf(text.c_str(), "=== <%[^0-9]%d/%d> [ %ld %[^]] ===",
                            a, &p, &m, &x, b),
                5);
      break;
    }
    case gen_kind::separator:
    case gen_kind::labelled_separator:
      EXPECT_EQ(c.name, f.name);
      EXPECT_EQ(c.n, n);
      EXPECT_EQ(c.t, t);
      if (kind == gen_kind::labelled_separator) {
        EXPECT_EQ(c.label, part_label(f, part));
      }
      break;
    case gen_kind::data:
      // The data rule alone would accept these starts, since "<", "=" and "-" all lie between 0x21
      // and 0x7C.
      EXPECT_NE(text.compare(0, 3, "<<<"), 0);
      EXPECT_NE(text.compare(0, 3, "==="), 0);
      EXPECT_NE(text.compare(0, 3, "---"), 0);
      break;
    case gen_kind::other:
      break;
  }
}

// Turns on rare names, short and long lines, stray Ctrl-Z and leftovers together, so that the byte
// and line tests meet them in combination. Options not set here keep their defaults.
gen_options many_features() {
  gen_options o;
  o.files = 6;
  o.logs = 4;
  o.sjis_name_prob = 0.3;
  o.directory_name_prob = 0.2;
  o.drive_name_prob = 0.2;
  o.short_line_prob = 0.1;
  o.ctrl_z_prob = 0.1;
  o.inside_other_prob = 0.05;
  o.long_other_prob = 0.05;
  o.see_below_prob = 0.2;
  o.leftovers = 5;
  return o;
}

// Describes one capture of a file within a log. The file is an index into the corpus's files and
// the part counts from 0, while the lines count from 1 and include both ends.
gen_posting posting(std::size_t file, int part, std::int32_t first,
                    std::int32_t last) {
  gen_posting p;
  p.file = file;
  p.part = part;
  p.lines = {first, last};
  return p;
}

// Only clears and names the directory; it does not create it. The process id keeps test processes
// that run side by side out of each other's files.
std::string scratch_dir(const std::string& leaf) {
  auto dir = std::filesystem::temp_directory_path() /
             ("velkor_gen_test_" + leaf + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir.string();
}

// Binary mode keeps CR LF pairs intact for the byte comparison. A file that can't be opened reads
// as an empty string, so it shows up as a mismatch.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(generator, same_seed_gives_same_bytes) {
  gen_options o = many_features();
  gen_corpus a = generate_corpus(42, o);
  gen_corpus b = generate_corpus(42, o);
  gen_corpus other = generate_corpus(43, o);
  ASSERT_EQ(a.logs.size(), b.logs.size());
  bool differs = false;
  for (std::size_t i = 0; i < a.logs.size(); ++i) {
    EXPECT_EQ(gen_log_bytes(a, i), gen_log_bytes(b, i));
    // One differing log is enough to show that the seed matters. Indexing the other corpus with i
    // relies on seed 43 giving at least as many logs as seed 42.
    differs = differs || gen_log_bytes(a, i) != gen_log_bytes(other, i);
  }
  EXPECT_TRUE(differs);
  ASSERT_EQ(a.leftovers.size(), b.leftovers.size());
  for (std::size_t i = 0; i < a.leftovers.size(); ++i)
    EXPECT_EQ(a.leftovers[i].name, b.leftovers[i].name);
}

TEST(generator, writer_streams_the_same_bytes) {
  gen_corpus c = generate_corpus(5, many_features());
  std::string dir = scratch_dir("writer");
  gen_write_stats st;
  ASSERT_TRUE(write_corpus(c, dir, &st));
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < c.logs.size(); ++i) {
    std::string expected = gen_log_bytes(c, i);
    EXPECT_EQ(slurp(dir + "/" + c.logs[i].name), expected);
    bytes += expected.size();
  }
  // The byte count covers the logs alone; leftovers are counted as files.
  EXPECT_EQ(st.bytes, bytes);
  EXPECT_EQ(st.leftover_files, c.leftovers.size());
  gen_dir model = gen_initial_dir(c);
  for (const gen_leftover& l : c.leftovers)
    EXPECT_EQ(slurp(dir + "/" + l.name), gen_file_text(c, model[l.name]));
  std::filesystem::remove_all(dir);
}

// Every line the reader returns is what the model says it is: the model's
// view of line ends, Ctrl-Z and long lines agrees with the reader's steps,
// and the literal templates give each line the class it was made as.
TEST(generator, every_line_has_its_claimed_class) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    gen_corpus c = generate_corpus(seed, many_features());
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + c.logs[i].name);
      std::vector<std::string> texts = read_lines(gen_log_bytes(c, i));
      // Both views must agree here before lines are paired by index below; an offset of one line
      // would make each later comparison misleading.
      ASSERT_EQ(gen_log_texts(c, i), texts);
      gen_vfile f = gen_log_file(c, i);
      ASSERT_EQ(f.lines.size(), texts.size());
      for (std::size_t j = 0; j < texts.size(); ++j) {
        const gen_line& l = f.lines[j];
        if (l.kind == gen_kind::other) {
          EXPECT_EQ(classify(texts[j]).kind, gen_kind::other) << texts[j];
          EXPECT_NE(texts[j].compare(0, 3, "==="), 0);
          EXPECT_NE(texts[j].compare(0, 3, "---"), 0);
          // A line of no class may start with "<<<" only if the generator marked it as such; it
          // still must not scan as a header, which the class check above covers.
          EXPECT_EQ(texts[j].compare(0, 3, "<<<") == 0, l.see_word);
          continue;
        }
        const gen_ish_file& file = c.files[static_cast<std::size_t>(l.file)];
        // The variant has to be passed on, because an altered copy differs in text from the
        // original line of the same number.
        EXPECT_EQ(texts[j], gen_line_text(file, l.part, l.number, l.variant));
        expect_ish_line(file, l.part, l.number, l.kind, texts[j]);
      }
    }
    // The originals: numbering from 1 in every part, a separator every
    // k-th line and as the last line.
    for (const gen_ish_file& f : c.files) {
      for (std::size_t p = 0; p < f.part_lines.size(); ++p) {
        const int part = static_cast<int>(p);
        const std::int32_t t = f.part_lines[p];
        for (std::int32_t n = 1; n <= t; ++n) {
          gen_kind kind = gen_kind::data;
          if (n == 1)
            kind = !f.split         ? gen_kind::header
                   : f.banner_first ? gen_kind::banner
                                    : gen_kind::labelled_header;
          else if (n == t || n % f.separator_every == 0)
            kind = f.split ? gen_kind::labelled_separator : gen_kind::separator;
          expect_ish_line(f, part, n, kind, gen_line_text(f, part, n));
        }
      }
    }
  }
}

TEST(generator, altered_copy_is_still_a_data_line) {
  gen_ish_file f = gen_make_file("A.LZH", {200}, 16, false, 9);
  for (std::int32_t n = 2; n < 200; ++n) {
    if (n % 16 == 0) continue;
    std::string a = gen_line_text(f, 0, n, 0);
    std::string b = gen_line_text(f, 0, n, 3);
    EXPECT_NE(a, b);
    EXPECT_EQ(classify(b).kind, gen_kind::data) << b;
    // Length is part of what makes a data line, so an alteration may change bytes but not their
    // number.
    EXPECT_EQ(a.size(), b.size());
  }
}

// Uses a fixed seed, so the outcome of the 0.5 chances is repeatable. Summing over twelve logs
// lets each kind of line end show up somewhere without asking for all of them in one log.
TEST(generator, logs_vary_line_ends_and_ctrl_z) {
  gen_options o;
  o.files = 6;
  o.logs = 12;
  o.unterminated_prob = 0.5;
  o.trailing_ctrl_z_prob = 0.5;
  gen_corpus c = generate_corpus(11, o);
  gen_log_stats total;
  std::set<gen_line_end> modes;
  for (std::size_t i = 0; i < c.logs.size(); ++i) {
    gen_log_stats s = gen_count_log(c, i);
    total.crlf += s.crlf;
    total.lf += s.lf;
    total.cr += s.cr;
    total.unterminated += s.unterminated;
    total.ctrl_z += s.ctrl_z;
    modes.insert(c.logs[i].ends);
    // Only the last line of a log can lack its line end, so the count is 0 or 1 and must follow
    // the log's flag.
    EXPECT_EQ(s.unterminated, c.logs[i].unterminated ? 1u : 0u);
  }
  EXPECT_GT(total.crlf, 0u);
  EXPECT_GT(total.lf, 0u);
  EXPECT_GT(total.cr, 0u);
  EXPECT_GT(total.unterminated, 0u);
  EXPECT_GT(total.ctrl_z, 0u);
  EXPECT_GE(modes.size(), 3u);
}

// Drive and directories go, and the extension is cut at the last dot. 0x5C is also the code of the
// backslash, so the name must be walked by whole Shift_JIS characters, or a two-byte one would be
// split.
TEST(generator, dos_base_names) {
  struct {
    const char* announced;
    const char* base;
  } const cases[] = {
      {"GAME12.LZH", "GAME12"},
      {"SUB\\X.LZH", "X"},
      {"B:\\X.LZH", "X"},
      {"B:X.LZH", "X"},
      {"TOOLS/X.LZH", "X"},
      {"A.B.LZH", "A.B"},
      {"NOEXT", "NOEXT"},
      {"\x95\x5C.LZH", "\x95\x5C"},  // 0x5C as a second byte
      {"D\\\x83\x5C\x83\x5C.ZIP", "\x83\x5C\x83\x5C"},
      {"\x95/X.LZH", "X"},  // "/" after a lead byte still separates
  };
  for (const auto& k : cases)
    EXPECT_EQ(gen_dos_base_name(k.announced), k.base) << k.announced;
}

// Which fragments one log yields: hand-built postings, as the scanner's
// rules give them.
TEST(scan_model, fragments_of_hand_built_logs) {
  gen_ish_file a = gen_make_file("A.LZH", {200}, 20, false, 1);
  gen_ish_file b = gen_make_file("B.LZH", {100}, 20, false, 2);
  gen_ish_file p = gen_make_file("P.LZH", {120, 80}, 20, true, 3);

  gen_posting lost_few = posting(0, 0, 1, 200);
  // The scanner's numbers fit counting back from the next separator. Between 100 and 120 there
  // remain 101 to 105 and 111 to 120, 15 lines, which come out as 106 to 120, so the first five
  // are wrong. With 101 to 110 lost, the ten left are rightly 111 to 120.
  lost_few.lost = {{106, 110}};
  gen_posting lost_many = posting(0, 0, 1, 200);
  lost_many.lost = {{101, 110}};
  gen_posting see = posting(0, 0, 101, 200);
  see.see_below = true;
  gen_posting changed = posting(0, 0, 1, 200);
  // The altered line keeps its place, so the numbering holds and the fragment still spans 1 to
  // 200; only its clean flag is lost.
  changed.corrupted = 55;

  struct expected {
    std::int32_t first, last;
    bool clean;
    // Stays -1 for a file that is not split. Otherwise it counts from 1, unlike the part passed to
    // posting: part 0 is expected as 1.
    std::int16_t part = -1;
  };
  struct {
    const char* what;
    std::vector<gen_posting> postings;
    bool unterminated;
    std::vector<expected> fragments;
  } const cases[] = {
      {"whole file", {posting(0, 0, 1, 200)}, false, {{1, 200, true}}},
      {"cut after a separator, log ends: lines after it kept",
       {posting(0, 0, 1, 150)},
       false,
       {{1, 150, true}}},
      {"cut after a separator, another file follows: lines after it lost",
       {posting(0, 0, 1, 150), posting(1, 0, 1, 100)},
       false,
       {{1, 140, true}, {1, 100, true}}},
      {"last line without line end is never seen",
       {posting(0, 0, 1, 150)},
       true,
       {{1, 149, true}}},
      {"capture from mid-part",
       {posting(0, 0, 101, 200)},
       false,
       {{101, 200, true}}},
      {"capture starting on a separator line starts after it",
       {posting(0, 0, 100, 200)},
       false,
       {{101, 200, true}}},
      {"lines 106..110 lost: the rest gets wrong numbers",
       {lost_few},
       false,
       {{1, 100, true}, {106, 200, false}}},
      {"lines 101..110 lost: the rest is numbered right",
       {lost_many},
       false,
       {{1, 100, true}, {111, 200, true}}},
      {"<<< see below before a mid-part capture loses its first line",
       {see},
       false,
       {{102, 200, true}}},
      {"an altered line", {changed}, false, {{1, 200, false}}},
      {"trailing lines of one capture become the head of the next",
       {posting(0, 0, 1, 150), posting(1, 0, 31, 100)},
       false,
       {{1, 140, true}, {21, 100, false}}},
      {"parts in a row end at the part change",
       {posting(2, 0, 1, 120), posting(2, 1, 1, 80)},
       false,
       {{1, 120, true, 1}, {1, 80, true, 2}}},
      {"a file not split takes the part of a banner that follows it",
       {posting(0, 0, 1, 200), posting(2, 1, 1, 80)},
       false,
       {{1, 200, false, 2}, {1, 80, true, 2}}},
      {"no separator line: no fragment", {posting(1, 0, 2, 19)}, false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    gen_corpus c = gen_hand_corpus({a, b, p}, {k.postings});
    // The flag is set before gen_log_file builds the line view, which must already leave out the
    // last line: 150 lines then yield a fragment up to 149.
    c.logs[0].unterminated = k.unterminated;
    std::vector<gen_fragment> got = gen_scan_file(c, gen_log_file(c, 0));
    ASSERT_EQ(got.size(), k.fragments.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, k.fragments[i].first) << i;
      EXPECT_EQ(got[i].last, k.fragments[i].last) << i;
      EXPECT_EQ(got[i].clean, k.fragments[i].clean) << i;
      EXPECT_EQ(got[i].part, k.fragments[i].part) << i;
    }
  }
}

// With every defect off, one run over all logs finishes every file whole.
TEST(run_model, clean_corpora_come_out_whole) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    gen_options o = gen_clean_options();
    o.files = 5;
    o.logs = 3;
    gen_corpus c = generate_corpus(seed, o);
    std::vector<bool> whole = gen_recovered_files(c);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_TRUE(whole[i]) << "seed " << seed << " " << c.files[i].name;
      EXPECT_TRUE(gen_lines_covered(c, i));
    }
  }
}

// A whole file that one log ends and the next log begins.
TEST(run_model, spread_posting_finishes_in_one_run_or_in_two) {
  gen_ish_file a = gen_make_file("A.LZH", {300}, 20, false, 1);
  gen_corpus c = gen_hand_corpus(
      {a}, {{posting(0, 0, 1, 150)}, {posting(0, 0, 148, 300)}});
  EXPECT_TRUE(fully_covered(c, 0));

  gen_dir dir = gen_initial_dir(c);
  gen_run_result first = gen_simulate_run(c, dir, {"L0001.LOG"});
  EXPECT_EQ(first.results,
            std::vector<std::string>{"Create temporary file (A.%00)"});
  ASSERT_EQ(dir.count("A.%00"), 1u);
  std::string head;
  // The first log ends ten lines after the separator at 140, and those lines are kept because
  // nothing follows them.
  for (std::int32_t n = 1; n <= 150; ++n) head += gen_line_text(a, 0, n) + "\n";
  EXPECT_EQ(gen_file_text(c, dir["A.%00"]), head);
  gen_run_result second = gen_simulate_run(c, dir, {"L0002.LOG"});
  EXPECT_EQ(second.results, std::vector<std::string>{"Extract to A.ISH"});
  EXPECT_EQ(dir.count("A.%00"), 0u);
  ASSERT_EQ(dir.count("A.ISH"), 1u);
  EXPECT_EQ(gen_file_text(c, dir["A.ISH"]), gen_original_text(a));
}

// Trimming frees a fragment that lies within the one before it and then
// does not compare that one with the next: the overlap stays and grouping
// cannot join across it, although every line is there. Only when the
// freed fragment was the ring's last does the walk start again and trim it.
TEST(run_model, fragment_within_another_hides_an_overlap) {
  gen_ish_file a = gen_make_file("A.LZH", {200}, 20, false, 1);
  gen_ish_file b = gen_make_file("B.LZH", {40}, 20, false, 2);
  struct {
    const char* what;
    std::vector<gen_posting> second_log;
    bool whole;
  } const cases[] = {
      {"walk ends after the freed fragment", {posting(0, 0, 50, 60)}, false},
      {"a repeat of B is the last fragment freed: the walk starts again",
       {posting(0, 0, 50, 60), posting(1, 0, 1, 40)},
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    gen_corpus c =
        gen_hand_corpus({a, b}, {{posting(0, 0, 1, 100), posting(1, 0, 1, 40)},
                                 k.second_log,
                                 {posting(0, 0, 90, 200)}});
    // The overlap that stays is 90 to 100, between 1 to 100 and 90 to 200. Having all lines is
    // thus not enough for a whole file, which is why the two checks can differ.
    EXPECT_TRUE(gen_lines_covered(c, 0));
    EXPECT_EQ(fully_covered(c, 0), k.whole);
    EXPECT_TRUE(fully_covered(c, 1));
  }
}

// The first part cut short at line 31, the second whole: trimming compares
// the second part's first 31 lines with the first part's, splits them off,
// and grouping joins the second part from line 32 on to the first part's
// line 31. The group passes the completeness test, so a finished file
// appears that is not the original.
TEST(run_model, part_cut_short_finishes_a_wrong_file) {
  gen_ish_file a = gen_make_file("A.LZH", {60, 80}, 10, false, 1);
  gen_corpus c =
      gen_hand_corpus({a}, {{posting(0, 1, 1, 80), posting(0, 0, 1, 31)}});
  gen_dir dir = gen_initial_dir(c);
  gen_run_result r = gen_simulate_run(c, dir, gen_log_names(c));
  EXPECT_EQ(r.results,
            (std::vector<std::string>{"Extract to A.ISH",
                                      "Create temporary file (A.%00)"}));
  std::string expected;
  for (std::int32_t n = 1; n <= 31; ++n)
    expected += gen_line_text(a, 0, n) + "\n";
  // 31 lines of the first part and 49 of the second make 80, the total that the second part's
  // separators state.
  for (std::int32_t n = 32; n <= 80; ++n)
    expected += gen_line_text(a, 1, n) + "\n";
  EXPECT_EQ(gen_file_text(c, dir["A.ISH"]), expected);
  EXPECT_FALSE(fully_covered(c, 0));
}

TEST(run_model, leftover_is_carried_over_and_deleted) {
  gen_ish_file a = gen_make_file("SUB\\A.LZH", {200}, 20, false, 1);
  gen_corpus c = gen_hand_corpus({a}, {{posting(0, 0, 101, 200)}});
  gen_leftover l;
  l.name = "A.%00";
  l.file = 0;
  l.part = 0;
  l.lines = {1, 100};
  c.leftovers.push_back(l);
  gen_dir dir = gen_initial_dir(c);
  gen_run_result r = gen_simulate_run(c, dir, {"L0001.LOG"});
  EXPECT_EQ(r.results, std::vector<std::string>{"Extract to A.ISH"});
  EXPECT_EQ(dir.count("A.%00"), 0u);
  EXPECT_EQ(gen_file_text(c, dir["A.ISH"]), gen_original_text(a));
  EXPECT_EQ(r.console.substr(0, 4), "Scan");
}

// Whatever the defects, a file that comes out whole had every line in some
// rightly numbered fragment; and the defects do keep some files out.
TEST(run_model, whole_files_had_every_line) {
  std::size_t whole_count = 0, files = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    gen_options o;
    o.files = 5;
    o.logs = 3;
    gen_corpus c = generate_corpus(seed, o);
    std::vector<bool> whole = gen_recovered_files(c);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      ++files;
      if (!whole[i]) continue;
      ++whole_count;
      // The check goes one way only: covered lines do not promise a whole file, as the hidden
      // overlap above shows.
      EXPECT_TRUE(gen_lines_covered(c, i)) << seed << " " << c.files[i].name;
    }
  }
  // With 5 files for each of 10 seeds, 50 in all, at least 17 must come out whole and at least one
  // must not. This keeps the check above from passing on no files at all.
  EXPECT_GT(whole_count, files / 3);
  EXPECT_LT(whole_count, files);
}

TEST(generator, target_size_is_about_half_ish_lines) {
  gen_options o;
  o.target_bytes = 2u << 20;
  o.other_ratio = 1.0;
  gen_corpus c = generate_corpus(3, o);
  std::uint64_t bytes = 0, ish = 0;
  for (std::size_t i = 0; i < c.logs.size(); ++i) {
    std::string text = gen_log_bytes(c, i);
    bytes += text.size();
    gen_log_stats s = gen_count_log(c, i);
    // Estimates bytes from lines: a data line has 78 or 79 bytes and its line end adds one or two.
    ish += s.ish_lines * 80;
  }
  // Multiplying before dividing keeps the integer limits close to 80 and 130 percent of the
  // target, and 40 and 60 percent below.
  EXPECT_GT(bytes, o.target_bytes * 8 / 10);
  EXPECT_LT(bytes, o.target_bytes * 13 / 10);
  EXPECT_GT(ish, bytes * 4 / 10);
  EXPECT_LT(ish, bytes * 6 / 10);
}

TEST(generator, many_small_postings_give_many_fragments) {
  gen_options o = gen_clean_options();
  o.small_postings = 400;
  o.logs = 20;
  gen_corpus c = generate_corpus(4, o);
  std::size_t postings = 0, fragments = 0;
  for (std::size_t i = 0; i < c.logs.size(); ++i) {
    postings += c.logs[i].postings.size();
    fragments += gen_scan_file(c, gen_log_file(c, i)).size();
  }
  EXPECT_GE(postings, 400u);
  // A small posting should normally yield a fragment of its own; with exactly 400 postings, more
  // than 360 fragments are needed.
  EXPECT_GT(fragments, postings * 9 / 10);
  std::vector<bool> whole = gen_recovered_files(c);
  for (std::size_t i = 0; i < c.files.size(); ++i)
    EXPECT_TRUE(whole[i]) << c.files[i].name;
}

TEST(generator, leftovers_are_named_for_their_files) {
  gen_options o;
  o.files = 3;
  o.leftovers = 30;
  gen_corpus c = generate_corpus(8, o);
  ASSERT_EQ(c.leftovers.size(), 30u);
  std::set<std::string> names;
  for (const gen_leftover& l : c.leftovers) {
    // insert reports false for a name already present, so two leftovers of the same file must
    // differ in the two characters after ".%".
    EXPECT_TRUE(names.insert(l.name).second) << l.name;
    std::string base = gen_dos_base_name(c.files[l.file].name);
    EXPECT_EQ(l.name.substr(0, base.size() + 2), base + ".%");
    EXPECT_EQ(l.name.size(), base.size() + 4);
  }
}

namespace {

// FNV-1a over the bytes, so that a digest does not depend on the library.
std::uint64_t fnv1a(std::uint64_t h, const std::string& bytes) {
  for (char ch : bytes) {
    h ^= static_cast<unsigned char>(ch);
    h *= 0x100000001B3ull;
  }
  return h;
}

// Every byte a corpus puts on disk: logs and leftovers, with their names.
std::uint64_t corpus_digest(const gen_corpus& c) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < c.logs.size(); ++i)
    h = fnv1a(fnv1a(h, c.logs[i].name), gen_log_bytes(c, i));
  gen_dir dir = gen_initial_dir(c);
  for (const gen_leftover& l : c.leftovers)
    h = fnv1a(fnv1a(h, l.name), gen_file_text(c, dir[l.name]));
  return h;
}

}  // namespace

// The corpora of the options there were before the posting headers and the
// chatter came in, digested then: new options must leave them as they were,
// or every seeded test and benchmark corpus would change under it.
TEST(generator, old_options_give_the_same_bytes) {
  gen_options small_postings = gen_clean_options();
  small_postings.small_postings = 400;
  small_postings.logs = 20;
  gen_options sized;
  sized.target_bytes = 1u << 20;
  sized.other_ratio = 1.0;
  gen_options with_leftovers;
  with_leftovers.files = 3;
  with_leftovers.leftovers = 30;
  gen_options small_defaults;
  small_defaults.small_postings = 300;
  small_defaults.logs = 10;
  small_defaults.leftovers = 40;
  struct {
    const char* what;
    std::uint64_t seed;
    gen_options options;
    std::uint64_t digest;
  } const cases[] = {
      {"defaults", 1, gen_options{}, 0xef1eda1da3196da6ull},
      {"many features", 5, many_features(), 0x8e3e7354900218f8ull},
      {"clean", 3, gen_clean_options(), 0x7441b0d478d1eef8ull},
      {"quiet", 3, gen_quiet_options(), 0xa7bff2a97a893a96ull},
      {"small postings", 4, small_postings, 0xacc3cada864fbed4ull},
      {"small postings with defects and leftovers", 9, small_defaults,
       0x6a0886fcf20e76f3ull},
      {"a target size", 3, sized, 0xb3944cbf533369e6ull},
      {"leftovers", 8, with_leftovers, 0x9bf86e59944c4a68ull},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(corpus_digest(generate_corpus(k.seed, k.options)), k.digest)
        << k.what << ": 0x" << std::hex
        << corpus_digest(generate_corpus(k.seed, k.options));
  }
}

namespace {

// Runs the program in a fresh copy of the corpus, over all logs at once
// and then, in another copy, over one log at a time, and expects what the
// model predicts each time: status, console and the files left.
void expect_program_as_modelled(const gen_corpus& c) {
  const std::vector<std::string> logs = gen_log_names(c);
  std::vector<std::vector<std::string>> ways = {logs};
  for (const std::string& log : logs) ways.push_back({log});
  std::string dir;
  gen_dir model;
  for (std::size_t w = 0; w < ways.size(); ++w) {
    if (w <= 1) {
      if (!dir.empty()) remove_tree(dir);
      dir = make_scratch_dir();
      ASSERT_TRUE(write_corpus(c, dir)) << dir;
      model = gen_initial_dir(c);
    }
    SCOPED_TRACE(w == 0 ? std::string("all logs") : ways[w][0]);
    run_result got =
        run_velkor(dir, w == 0 ? std::vector<std::string>{"*"} : ways[w]);
    gen_run_result want = gen_simulate_run(c, model, ways[w]);
    EXPECT_EQ(got.status, want.fatal ? 1 : 0);
    EXPECT_EQ(got.out, want.console);
    std::map<std::string, std::string> left = read_dir_files(dir);
    for (const gen_log& g : c.logs) left.erase(g.name);
    EXPECT_EQ(left, gen_dir_texts(c, model));
  }
  remove_tree(dir);
}

gen_options with_headers(gen_options o) {
  o.posting_headers = true;
  return o;
}

bool is_header(gen_kind k) {
  return k == gen_kind::header || k == gen_kind::labelled_header;
}

std::size_t count_headers(const gen_vfile& f) {
  return static_cast<std::size_t>(
      std::count_if(f.lines.begin(), f.lines.end(),
                    [](const gen_line& l) { return is_header(l.kind); }));
}

}  // namespace

// Every posting that begins after line 1 opens with its part's header, and
// no other posting does; without the option none does. And the model,
// which the seeded tests trust, predicts what the program makes of such
// headers: fragments numbered from the line before, heads cut off where
// that line is held too.
TEST(generator, posting_headers_open_postings_from_mid_part) {
  gen_options small = gen_options{};
  small.small_postings = 150;
  small.logs = 6;
  small.leftovers = 10;
  gen_options clean_small = gen_clean_options();
  clean_small.small_postings = 150;
  clean_small.logs = 6;
  gen_options everything = many_features();
  everything.banner_prob = 0.7;
  everything.max_parts = 4;
  everything.min_lines = 10;
  everything.max_lines = 80;
  everything.repeat_prob = 0.4;
  everything.partial_prob = 0.4;
  everything.spread_prob = 0.4;
  everything.lost_prob = 0.2;
  everything.corrupt_prob = 0.2;
  everything.missing_prob = 0.3;
  struct {
    const char* what;
    gen_options options;
  } const cases[] = {
      {"small postings", small},
      {"clean small postings", clean_small},
      {"defaults", gen_options{}},
      {"everything", everything},
  };
  for (const auto& k : cases) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(k.what) + " seed " + std::to_string(seed));
      const gen_corpus plain = generate_corpus(seed, k.options);
      const gen_corpus c = generate_corpus(seed, with_headers(k.options));
      std::size_t headed = 0;
      for (std::size_t i = 0; i < c.logs.size(); ++i) {
        const gen_vfile with = gen_log_file(c, i);
        const std::vector<std::string> texts = gen_log_texts(c, i);
        const gen_vfile without = gen_log_file(plain, i);
        std::size_t headers = 0, at = 0;
        for (const gen_posting& p : c.logs[i].postings) {
          const gen_ish_file& f = c.files[p.file];
          const auto file = static_cast<std::int32_t>(p.file);
          // The posting's first line; the last line of a log may be lost.
          while (at < with.lines.size() &&
                 !(with.lines[at].file == file &&
                   with.lines[at].part == p.part &&
                   with.lines[at].number == p.lines.first))
            ++at;
          if (at == with.lines.size()) break;
          std::size_t before = at;
          while (before > 0 && with.lines[before - 1].kind == gen_kind::other)
            --before;
          const gen_line* opener =
              before > 0 ? &with.lines[before - 1] : nullptr;
          const bool opened = opener != nullptr && is_header(opener->kind) &&
                              opener->file == file && opener->part == p.part;
          if (p.lines.first > 1) {
            ASSERT_TRUE(opened) << c.logs[i].name << " " << f.name;
            ++headers;
            EXPECT_EQ(texts[before - 1], gen_header_text(f, p.part));
            expect_ish_line(
                f, p.part, 1,
                f.split ? gen_kind::labelled_header : gen_kind::header,
                texts[before - 1]);
          }
          // On past the posting's lines, so that a later posting of the
          // same lines is found in its own place.
          std::int32_t ish = 0;
          for (std::int32_t n = p.lines.first; n <= p.lines.last; ++n)
            if (!std::any_of(p.lost.begin(), p.lost.end(),
                             [&](const gen_range& g) {
                               return n >= g.first && n <= g.last;
                             }))
              ++ish;
          for (; at < with.lines.size() && ish > 0; ++at)
            if (with.lines[at].kind != gen_kind::other) --ish;
        }
        EXPECT_EQ(count_headers(with), count_headers(without) + headers)
            << c.logs[i].name;
        headed += headers;
      }
      EXPECT_GT(headed, 0u);
      expect_program_as_modelled(c);
    }
  }
}

namespace {

// What chatter may begin with; no other line does.
bool looks_like_chatter(const std::string& text) {
  return text.compare(0, 3, "---") == 0 || text.compare(0, 3, "===") == 0 ||
         text.compare(0, 3, "<<<") == 0 || text.compare(0, 2, "> ") == 0;
}

// The program's own classes of the line, in every template set.
bool other_in_every_set(const std::string& text) {
  const std::string line = text + "\n";
  for (template_set set :
       {template_set::start, template_set::continuation, template_set::copy})
    if (classify_line(line.c_str(), line.size(), set, nullptr) !=
        line_kind::other)
      return false;
  return true;
}

// The files a run over all logs leaves besides them, and its console.
std::pair<std::map<std::string, std::string>, std::string> run_over_all(
    const gen_corpus& c) {
  const std::string dir = make_scratch_dir();
  EXPECT_TRUE(write_corpus(c, dir)) << dir;
  run_result got = run_velkor(dir, {"*"});
  EXPECT_EQ(got.status, 0);
  std::map<std::string, std::string> left = read_dir_files(dir);
  for (const gen_log& g : c.logs) left.erase(g.name);
  remove_tree(dir);
  return {left, got.out};
}

}  // namespace

// Chatter takes the place of that share of the lines, other lines all, and
// every kind of it appears. It is no ish line for the program in any
// template set, and one with a word after "<<<" stands only where the next
// ish line is a header: the program makes the same files of the logs, with
// the same console, as without the chatter, and the model predicts it.
TEST(generator, chatter_looks_like_templates_and_changes_no_file) {
  gen_options small = gen_options{};
  small.small_postings = 150;
  small.logs = 6;
  small.leftovers = 10;
  small.posting_headers = true;
  gen_options everything = many_features();
  everything.banner_prob = 0.7;
  everything.repeat_prob = 0.4;
  everything.partial_prob = 0.4;
  everything.lost_prob = 0.2;
  everything.missing_prob = 0.3;
  everything.unterminated_prob = 0.5;
  gen_options mixed_ends;
  mixed_ends.line_ends = {gen_line_end::mixed, gen_line_end::cr};
  struct {
    const char* what;
    gen_options options;
    double share;
  } const cases[] = {
      {"defaults", gen_options{}, 0.07},
      {"small postings with headers", small, 0.07},
      {"everything", everything, 0.2},
      {"bare CR line ends", mixed_ends, 0.2},
  };
  for (const auto& k : cases) {
    std::set<std::string> seen;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(k.what) + " seed " + std::to_string(seed));
      gen_options o = k.options;
      const gen_corpus plain = generate_corpus(seed, o);
      o.chatter = k.share;
      const gen_corpus c = generate_corpus(seed, o);
      double lines = 0, chatter = 0;
      for (std::size_t i = 0; i < c.logs.size(); ++i) {
        const std::vector<std::string> texts = gen_log_texts(c, i);
        const std::vector<std::string> before = gen_log_texts(plain, i);
        const gen_vfile f = gen_log_file(c, i);
        const gen_vfile was = gen_log_file(plain, i);
        ASSERT_EQ(texts.size(), before.size()) << c.logs[i].name;
        // As the generator counts them: before the reader joins or cuts any.
        const gen_log_stats st = gen_count_log(c, i);
        lines += static_cast<double>(st.other_lines + st.ish_lines);
        for (std::size_t j = 0; j < texts.size(); ++j) {
          if (texts[j] == before[j]) continue;
          SCOPED_TRACE(c.logs[i].name + ": " + texts[j]);
          chatter += 1;
          ASSERT_EQ(f.lines[j].kind, gen_kind::other);
          ASSERT_EQ(was.lines[j].kind, gen_kind::other);
          EXPECT_FALSE(looks_like_chatter(before[j]));
          EXPECT_TRUE(looks_like_chatter(texts[j]));
          EXPECT_LT(texts[j].size(), 78u);
          EXPECT_EQ(classify(texts[j]).kind, gen_kind::other);
          EXPECT_TRUE(other_in_every_set(texts[j]));
          EXPECT_EQ(f.lines[j].see_word, texts[j].compare(0, 3, "<<<") == 0);
          seen.insert(texts[j].substr(0, 5));
          if (!f.lines[j].see_word) continue;
          // The name it sets is set anew by a header or by another word
          // before the scanner can start on a line.
          std::size_t next = j + 1;
          while (next < f.lines.size() &&
                 f.lines[next].kind == gen_kind::other &&
                 !f.lines[next].see_word)
            ++next;
          EXPECT_TRUE(next == f.lines.size() || f.lines[next].see_word ||
                      is_header(f.lines[next].kind));
        }
      }
      // Short logs fall behind: the lines of a log's last posting have no
      // other lines after them to make up for them.
      EXPECT_GT(chatter, lines * k.share * 0.75);
      EXPECT_LT(chatter, lines * k.share * 1.02);
      EXPECT_EQ(run_over_all(c), run_over_all(plain));
      expect_program_as_modelled(c);
    }
    if (k.share >= 0.2) {
      for (const char* kind : {"-----", "=====", "<<<<<", "<<< s", "<<< o",
                               "--- o", "--- E", "> ---", "> <<<", "=== <"})
        EXPECT_EQ(seen.count(kind), 1u) << k.what << ": " << kind;
    }
  }
}

// In logs of the benchmarks' shape the share is what was asked for.
TEST(generator, chatter_share_of_all_lines) {
  gen_options o;
  o.target_bytes = 4u << 20;
  o.other_ratio = 1.0;
  o.logs = 2;
  for (double share : {0.02, 0.07, 0.2}) {
    o.chatter = share;
    const gen_corpus c = generate_corpus(3, o);
    double lines = 0, chatter = 0;
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      const gen_log_stats st = gen_count_log(c, i);
      lines += static_cast<double>(st.other_lines + st.ish_lines);
      const gen_vfile f = gen_log_file(c, i);
      const std::vector<std::string> texts = gen_log_texts(c, i);
      for (std::size_t j = 0; j < texts.size(); ++j)
        if (f.lines[j].kind == gen_kind::other && looks_like_chatter(texts[j]))
          chatter += 1;
    }
    EXPECT_NEAR(chatter / lines, share, share * 0.03) << share;
  }
}

// A part that starts in a leftover: the leftover holds its lines from 1 to
// a separator, the logs post only the rest (repeats and partial captures
// aside), leftover names stay distinct beside those of `leftovers`, and a
// run over all logs finishes the file and deletes the leftover: the model
// says so where nothing else keeps the file from finishing, and the
// program does what the model says.
TEST(generator, parts_that_start_in_leftovers_are_finished_from_them) {
  gen_options clean = gen_clean_options();
  clean.files = 8;
  clean.start_in_leftover_prob = 1;
  gen_options clean_small = gen_clean_options();
  clean_small.small_postings = 150;
  clean_small.logs = 6;
  clean_small.start_in_leftover_prob = 1;
  gen_options defaults;
  defaults.files = 6;
  defaults.start_in_leftover_prob = 0.7;
  defaults.leftovers = 8;
  gen_options small_headers;
  small_headers.small_postings = 150;
  small_headers.logs = 6;
  small_headers.start_in_leftover_prob = 0.7;
  small_headers.posting_headers = true;
  small_headers.leftovers = 8;
  struct {
    const char* what;
    gen_options options;
    bool all_consumed;  // every leftover deleted, every file finished
  } const cases[] = {
      {"clean", clean, true},
      {"clean small postings", clean_small, true},
      {"defaults with leftovers", defaults, false},
      {"small postings with headers and leftovers", small_headers, false},
  };
  for (const auto& k : cases) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(k.what) + " seed " + std::to_string(seed));
      const gen_corpus c = generate_corpus(seed, k.options);
      std::set<std::string> names;
      for (const gen_leftover& l : c.leftovers)
        EXPECT_TRUE(names.insert(l.name).second) << l.name;
      // Those of `leftovers` come after the parts' starts.
      ASSERT_GT(c.leftovers.size(), k.options.leftovers);
      const std::size_t starts = c.leftovers.size() - k.options.leftovers;
      for (std::size_t i = 0; i < starts; ++i) {
        const gen_leftover& l = c.leftovers[i];
        EXPECT_EQ(l.lines.first, 1) << l.name;
        const gen_ish_file& f = c.files[l.file];
        const std::int32_t t = f.part_lines[static_cast<std::size_t>(l.part)];
        EXPECT_LT(l.lines.last, t) << l.name;
        EXPECT_TRUE(l.lines.last % f.separator_every == 0) << l.name;
        for (const gen_log& g : c.logs)
          for (const gen_posting& p : g.postings)
            if (p.file == l.file && p.part == l.part && !p.repeat) {
              EXPECT_GT(p.lines.first, l.lines.last) << l.name;
            }
      }
      EXPECT_GT(starts, c.files.size() / 2);
      if (k.all_consumed) {
        gen_dir dir = gen_initial_dir(c);
        gen_simulate_run(c, dir, gen_log_names(c));
        for (const gen_leftover& l : c.leftovers)
          EXPECT_EQ(dir.count(l.name), 0u) << l.name;
        for (const gen_ish_file& f : c.files) {
          auto it = dir.find(gen_ish_file_name(f));
          ASSERT_NE(it, dir.end()) << f.name;
          EXPECT_EQ(gen_file_text(c, it->second), gen_original_text(f));
        }
      }
      expect_program_as_modelled(c);
    }
  }
}
