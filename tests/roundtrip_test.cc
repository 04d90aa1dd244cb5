// Round trips over generated logs. The real program runs on seeded corpora
// and must leave exactly the files and console output that the run model
// predicts; and the properties users expect of salvaging hold wherever the
// program's rules promise them. Where the rules break a property, the
// property is narrowed to exact shapes, and each shape has a small fixture
// below that shows why.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/generator.h"
#include "support/velkor_run.h"

namespace {

using file_texts = std::map<std::string, std::string>;

struct option_mix {
  const char* name;
  gen_options options;
};

// Small corpora, so that a few hundred of them run in seconds.
gen_options small(gen_options o) {
  o.files = 3;
  o.logs = 3;
  o.min_lines = 30;
  o.max_lines = 120;
  return o;
}

gen_options clean_with(void (*set)(gen_options&)) {
  gen_options o = small(gen_clean_options());
  set(o);
  return o;
}

// Every feature at once, with short parts so that they meet often.
gen_options everything() {
  gen_options o;
  o.files = 5;
  o.logs = 4;
  o.min_parts = 1;
  o.max_parts = 4;
  o.min_lines = 10;
  o.max_lines = 80;
  o.banner_prob = 0.7;
  o.sjis_name_prob = 0.3;
  o.directory_name_prob = 0.2;
  o.drive_name_prob = 0.2;
  o.short_line_prob = 0.1;
  o.ctrl_z_prob = 0.1;
  o.inside_other_prob = 0.05;
  o.long_other_prob = 0.05;
  o.see_below_prob = 0.2;
  o.repeat_prob = 0.4;
  o.partial_prob = 0.4;
  o.lost_prob = 0.2;
  o.corrupt_prob = 0.2;
  return o;
}

// Clean, the defaults, each defect alone, and all of them; the last two
// mixes add leftover temporary files.
std::vector<option_mix> option_mixes() {
  std::vector<option_mix> mixes = {
      {"clean", small(gen_clean_options())},
      {"defaults", small(gen_options{})},
      {"banner", clean_with([](gen_options& o) { o.banner_prob = 0.5; })},
      {"repeat", clean_with([](gen_options& o) { o.repeat_prob = 0.4; })},
      {"partial", clean_with([](gen_options& o) { o.partial_prob = 0.4; })},
      {"spread", clean_with([](gen_options& o) { o.spread_prob = 0.5; })},
      {"lost", clean_with([](gen_options& o) { o.lost_prob = 0.3; })},
      {"corrupt", clean_with([](gen_options& o) { o.corrupt_prob = 0.3; })},
      {"missing", clean_with([](gen_options& o) { o.missing_prob = 0.3; })},
      {"unterminated",
       clean_with([](gen_options& o) { o.unterminated_prob = 0.5; })},
      {"see_below", clean_with([](gen_options& o) { o.see_below_prob = 0.3; })},
      {"small_postings",
       clean_with([](gen_options& o) { o.small_postings = 20; })},
      {"everything", everything()},
  };
  gen_options leftovers = small(gen_options{});
  leftovers.leftovers = 3;
  mixes.push_back({"leftovers", leftovers});
  gen_options all = everything();
  all.leftovers = 5;
  mixes.push_back({"everything_leftovers", all});
  return mixes;
}

// The property tests use corpora without leftovers: a generated leftover
// can hold what no earlier run leaves behind (a whole file, or overlapping
// runs of one part in several leftovers), and a log line that repeats a
// leftover line is no news, so such a file is never finished from it.
std::vector<option_mix> property_mixes() {
  std::vector<option_mix> mixes;
  for (const option_mix& m : option_mixes())
    if (m.options.leftovers == 0) mixes.push_back(m);
  return mixes;
}

std::vector<option_mix> corrupting_mixes() {
  std::vector<option_mix> mixes;
  for (const option_mix& m : property_mixes())
    if (m.options.corrupt_prob > 0) mixes.push_back(m);
  return mixes;
}

// Names the mix in test output instead of dumping its bytes.
void PrintTo(const option_mix& m, std::ostream* os) { *os << m.name; }

std::string mix_name(const testing::TestParamInfo<option_mix>& info) {
  return info.param.name;
}

// A corpus written to a fresh directory, removed afterwards.
struct corpus_dir {
  std::string path = make_scratch_dir();
  explicit corpus_dir(const gen_corpus& c) {
    EXPECT_TRUE(write_corpus(c, path)) << path;
  }
  corpus_dir(const corpus_dir&) = delete;
  corpus_dir& operator=(const corpus_dir&) = delete;
  ~corpus_dir() { remove_tree(path); }
};

// What the program left in dir besides the logs.
file_texts left_files(const gen_corpus& c, const std::string& dir) {
  file_texts files = read_dir_files(dir);
  for (const gen_log& g : c.logs) files.erase(g.name);
  return files;
}

// Runs the program in dir with args and the model over model with the
// same logs, and expects the same status, output and files.
void expect_run_as_modelled(const gen_corpus& c, const std::string& dir,
                            gen_dir& model,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& logs) {
  run_result got = run_velkor(dir, args);
  gen_run_result want = gen_simulate_run(c, model, logs);
  EXPECT_EQ(got.status, want.fatal ? 1 : 0);
  EXPECT_EQ(got.out, want.console);
  if (!want.fatal) {
    EXPECT_EQ(got.err.rfind("VELKOR Ver.1.04 ", 0), 0u) << got.err;
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
  }
  EXPECT_EQ(left_files(c, dir), gen_dir_texts(c, model));
}

// Names a corpus in failure messages; the seed rebuilds it.
std::string label(const option_mix& m, std::uint64_t seed) {
  return std::string(m.name) + " seed " + std::to_string(seed);
}

// The finished files of one ish file among texts: NAME.ISH and NAME.I00
// to NAME.I99.
file_texts finished_files(const gen_ish_file& f, const file_texts& texts) {
  const std::string base = gen_dos_base_name(f.name) + ".";
  file_texts found;
  for (const auto& [name, text] : texts) {
    if (name.size() != base.size() + 3 ||
        name.compare(0, base.size(), base) != 0)
      continue;
    const std::string ext = name.substr(base.size());
    const bool numbered = ext[0] == 'I' && ext[1] >= '0' && ext[1] <= '9' &&
                          ext[2] >= '0' && ext[2] <= '9';
    if (ext == "ISH" || numbered) found[name] = text;
  }
  return found;
}

// The texts of these files, whatever their names.
std::set<std::string> distinct_texts(const file_texts& files) {
  std::set<std::string> texts;
  for (const auto& entry : files) texts.insert(entry.second);
  return texts;
}

// The lines of a text whose every line ends in "\n", without it.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// What the program left after one run over all logs and after one run per
// log in order, and the names whose fragments the model saw trimming leave
// overlapping in any of those runs.
struct both_ways {
  file_texts all, per_log;
  std::set<std::string> overlapping_any;
};

// Runs the program both ways, each in a fresh copy of the corpus.
both_ways run_both_ways(const gen_corpus& c) {
  both_ways r;
  {
    corpus_dir dir(c);
    EXPECT_EQ(run_velkor(dir.path, {"*"}).status, 0);
    r.all = left_files(c, dir.path);
    gen_dir model = gen_initial_dir(c);
    r.overlapping_any =
        gen_simulate_run(c, model, gen_log_names(c)).overlapping;
  }
  corpus_dir dir(c);
  gen_dir model = gen_initial_dir(c);
  for (const std::string& log : gen_log_names(c)) {
    EXPECT_EQ(run_velkor(dir.path, {log}).status, 0);
    std::set<std::string> o = gen_simulate_run(c, model, {log}).overlapping;
    r.overlapping_any.insert(o.begin(), o.end());
  }
  r.per_log = left_files(c, dir.path);
  return r;
}

// The clean fragments of one ish file's name in the logs.
std::vector<gen_fragment> clean_log_fragments(const gen_corpus& c,
                                              std::size_t file) {
  std::vector<gen_fragment> found;
  for (std::size_t i = 0; i < c.logs.size(); ++i)
    for (const gen_fragment& g : gen_scan_file(c, gen_log_file(c, i)))
      if (g.clean && g.file == static_cast<std::int32_t>(file))
        found.push_back(g);
  return found;
}

// A chain that skips lines: grouping joins a fragment that starts on line 2
// or 3 of a part, or two or three lines after one of its part ends.
bool may_skip_lines(const gen_corpus& c, std::size_t file) {
  const std::vector<gen_fragment> found = clean_log_fragments(c, file);
  for (const gen_fragment& q : found) {
    if (q.first == 2 || q.first == 3) return true;
    for (const gen_fragment& r : found)
      if (r.part == q.part && q.first - r.last >= 2 && q.first - r.last <= 3)
        return true;
  }
  return false;
}

// Every posting of the file holds a whole part with every line.
bool posted_in_whole_parts(const gen_corpus& c, std::size_t file) {
  const gen_ish_file& f = c.files[file];
  for (const gen_log& g : c.logs)
    for (const gen_posting& p : g.postings)
      if (p.file == file &&
          (p.lines.first != 1 || !p.lost.empty() ||
           p.lines.last != f.part_lines[static_cast<std::size_t>(p.part)]))
        return false;
  return true;
}

// Lines first to last of a part (0-based) posted once; corrupted names a
// line altered in this copy.
gen_posting posting(std::size_t file, int part, std::int32_t first,
                    std::int32_t last, std::int32_t corrupted = 0) {
  gen_posting p;
  p.file = file;
  p.part = part;
  p.lines = {first, last};
  p.corrupted = corrupted;
  return p;
}

// Lines first to last of a part of a corpus file; the variant alters the
// data lines among them.
struct piece {
  std::size_t file;
  int part;
  std::int32_t first, last;
  std::uint32_t variant = 0;
};

// The text a finished file of these pieces holds.
std::string text_of(const gen_corpus& c, const std::vector<piece>& pieces) {
  std::string text;
  for (const piece& p : pieces)
    for (std::int32_t n = p.first; n <= p.last; ++n)
      text += gen_line_text(c.files[p.file], p.part, n, p.variant) + "\n";
  return text;
}

// Finished files only: NAME.ISH and NAME.Inn of every corpus file.
file_texts all_finished(const gen_corpus& c, const file_texts& texts) {
  file_texts found;
  for (const gen_ish_file& f : c.files) {
    file_texts mine = finished_files(f, texts);
    found.insert(mine.begin(), mine.end());
  }
  return found;
}

// The program against the model, over every mix.
class oracle : public testing::TestWithParam<option_mix> {};
// The salvaging properties, over the mixes without leftovers.
class roundtrip : public testing::TestWithParam<option_mix> {};
// The property of corrupted copies, over the mixes that corrupt lines.
class corrupted : public testing::TestWithParam<option_mix> {};

}  // namespace

// The program and the model agree on one run over all logs: the files left
// (leftovers deleted or kept, files written, their bytes) and every byte of
// standard output, progress marks included.
TEST_P(oracle, one_run_over_all_logs) {
  const option_mix& m = GetParam();
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(label(m, seed));
    gen_corpus c = generate_corpus(seed, m.options);
    corpus_dir dir(c);
    gen_dir model = gen_initial_dir(c);
    expect_run_as_modelled(c, dir.path, model, {"*"}, gen_log_names(c));
  }
}

// And on one run per log, in order, each run finding what the ones before
// it left.
TEST_P(oracle, one_run_per_log) {
  const option_mix& m = GetParam();
  for (std::uint64_t seed = 11; seed <= 15; ++seed) {
    gen_corpus c = generate_corpus(seed, m.options);
    corpus_dir dir(c);
    gen_dir model = gen_initial_dir(c);
    for (const std::string& log : gen_log_names(c)) {
      SCOPED_TRACE(label(m, seed) + " " + log);
      expect_run_as_modelled(c, dir.path, model, {log}, {log});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(mixes, oracle, testing::ValuesIn(option_mixes()),
                         mix_name);

// Where no copy of its lines is corrupted, a file whose every line lies in
// a log fragment that claims it rightly comes out as NAME.ISH equal to the
// original, and no other finished copy of it differs. Set apart, by the
// rules shown in the fixtures below: a file with a fragment of its name
// that claims lines wrongly (another capture's trailing lines, lost lines
// inside a stretch between separators, a part banner after a file not
// split), and a file whose fragments still overlap after trimming.
TEST_P(roundtrip, covered_files_come_out_whole) {
  const option_mix& m = GetParam();
  std::size_t checked = 0;
  for (std::uint64_t seed = 101; seed <= 110; ++seed) {
    SCOPED_TRACE(label(m, seed));
    gen_corpus c = generate_corpus(seed, m.options);
    corpus_dir dir(c);
    ASSERT_EQ(run_velkor(dir.path, {"*"}).status, 0);
    const file_texts left = left_files(c, dir.path);
    gen_dir model = gen_initial_dir(c);
    const std::set<std::string> overlapping =
        gen_simulate_run(c, model, gen_log_names(c)).overlapping;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const gen_ish_file& f = c.files[i];
      const gen_file_touch t = gen_touch(c, i);
      if (t.corrupted || t.unclean || overlapping.count(f.name) != 0 ||
          !gen_lines_covered(c, i))
        continue;
      ++checked;
      const file_texts done = finished_files(f, left);
      EXPECT_EQ(done.count(gen_ish_file_name(f)), 1u) << f.name;
      for (const auto& [name, text] : done)
        EXPECT_EQ(text, gen_original_text(f)) << name;
    }
  }
  EXPECT_GT(checked, 0u);
}

// One run per log, in order, finishes the same texts as one run over all
// logs. Narrowed to the shapes where the rules promise it: no corrupted or
// wrongly claimed lines; a file split into parts only when every posting
// holds a whole part (a run that sees a part cut short beside the next part
// can splice or drop lines across the part boundary); no chain that may
// skip a part's first lines or two lines at a join; no overlap left by
// trimming in any of the runs. Compared as sets of texts: a file finished
// by an earlier run and posted whole again is finished again as NAME.Inn.
TEST_P(roundtrip, one_run_per_log_gives_the_same_files) {
  const option_mix& m = GetParam();
  std::size_t checked = 0;
  for (std::uint64_t seed = 201; seed <= 212; ++seed) {
    SCOPED_TRACE(label(m, seed));
    gen_corpus c = generate_corpus(seed, m.options);
    const both_ways runs = run_both_ways(c);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const gen_ish_file& f = c.files[i];
      const gen_file_touch t = gen_touch(c, i);
      if (t.corrupted || t.unclean ||
          (f.split && !posted_in_whole_parts(c, i)) || may_skip_lines(c, i) ||
          runs.overlapping_any.count(f.name) != 0)
        continue;
      ++checked;
      EXPECT_EQ(distinct_texts(finished_files(f, runs.per_log)),
                distinct_texts(finished_files(f, runs.all)))
          << f.name;
    }
  }
  EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(mixes, roundtrip, testing::ValuesIn(property_mixes()),
                         mix_name);

// Where a copy of a line is corrupted, NAME.ISH differs from the original
// at most in the corrupted lines, line by line. For files that the logs
// would cover, and claim rightly, without the corruption. A second copy
// kept beside the first because their lines differ can finish as NAME.Inn
// without a part's first lines, which the completeness test allows.
TEST_P(corrupted, finished_file_differs_only_in_corrupted_lines) {
  const option_mix& m = GetParam();
  std::size_t checked = 0;
  for (std::uint64_t seed = 301; seed <= 320; ++seed) {
    SCOPED_TRACE(label(m, seed));
    gen_corpus c = generate_corpus(seed, m.options);
    gen_corpus intact = c;
    for (gen_log& g : intact.logs)
      for (gen_posting& p : g.postings) p.corrupted = 0;
    corpus_dir dir(c);
    ASSERT_EQ(run_velkor(dir.path, {"*"}).status, 0);
    const file_texts left = left_files(c, dir.path);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const gen_ish_file& f = c.files[i];
      if (!gen_touch(c, i).corrupted || gen_touch(intact, i).unclean ||
          !gen_lines_covered(intact, i))
        continue;
      auto it = left.find(gen_ish_file_name(f));
      if (it == left.end()) continue;
      ++checked;
      // Each altered line, with the texts its corrupted copies hold.
      std::map<std::pair<int, std::int32_t>, std::set<std::string>> altered;
      for (const gen_log& g : c.logs)
        for (const gen_posting& p : g.postings)
          if (p.file == i && p.corrupted != 0)
            altered[{p.part, p.corrupted}].insert(
                gen_line_text(f, p.part, p.corrupted, p.variant));
      const std::vector<std::string> got = split_lines(it->second);
      const std::vector<std::string> want = split_lines(gen_original_text(f));
      ASSERT_EQ(got.size(), want.size()) << f.name;
      std::size_t at = 0;
      for (std::size_t part = 0; part < f.part_lines.size(); ++part)
        for (std::int32_t n = 1; n <= f.part_lines[part]; ++n, ++at)
          if (got[at] != want[at]) {
            const auto copies = altered.find({static_cast<int>(part), n});
            EXPECT_TRUE(copies != altered.end() &&
                        copies->second.count(got[at]) != 0)
                << f.name << " part " << part << " line " << n;
          }
    }
  }
  EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(mixes, corrupted,
                         testing::ValuesIn(corrupting_mixes()), mix_name);

// The shapes that the properties above set apart, each in a small corpus:
// what one run over all logs and one run per log finish, through the real
// program (which the model must also predict).
TEST(roundtrip_shapes, where_the_rules_break_a_property) {
  const gen_ish_file a = gen_make_file("A.LZH", {60}, 10, false, 1);
  const gen_ish_file long_a = gen_make_file("A.LZH", {200}, 20, false, 2);
  const gen_ish_file p = gen_make_file("P.LZH", {60, 80}, 10, false, 3);
  const gen_ish_file q = gen_make_file("Q.LZH", {60, 60}, 10, false, 4);
  const gen_ish_file short_p = gen_make_file("P.LZH", {40, 40}, 10, false, 5);
  const gen_ish_file short_q = gen_make_file("Q.LZH", {40}, 10, false, 6);
  const gen_ish_file short_a = gen_make_file("A.LZH", {40}, 10, false, 7);
  const gen_ish_file b = gen_make_file("B.LZH", {30, 30}, 10, true, 8);
  using finished = std::map<std::string, std::vector<piece>>;
  struct {
    const char* what;
    std::vector<gen_ish_file> files;
    std::vector<std::vector<gen_posting>> logs;
    finished all, per_log;
  } const cases[] = {
      {"a file finished by an earlier run and posted whole again is "
       "finished again as NAME.I00",
       {a},
       {{posting(0, 0, 1, 60)}, {posting(0, 0, 1, 60)}},
       {{"A.ISH", {{0, 0, 1, 60}}}},
       {{"A.ISH", {{0, 0, 1, 60}}}, {"A.I00", {{0, 0, 1, 60}}}}},
      {"a part cut short beside the next part: trimming compares the next "
       "part's first lines with it and cuts them off, and grouping joins "
       "the rest of the next part to it",
       {p},
       {{posting(0, 1, 1, 80), posting(0, 0, 1, 30)}, {posting(0, 0, 31, 60)}},
       {{"P.ISH", {{0, 0, 1, 60}, {0, 1, 1, 80}}}},
       {{"P.ISH", {{0, 0, 1, 30}, {0, 1, 31, 80}}}}},
      {"a run that sees the end of a part and the next part from mid-part: "
       "the next part's data lines compared with the end of the part before "
       "leave the ring, and no later run brings them back",
       {q},
       {{posting(0, 0, 56, 60), posting(0, 1, 21, 60)},
        {posting(0, 1, 1, 20), posting(0, 0, 1, 55)}},
       {{"Q.ISH", {{0, 0, 1, 60}, {0, 1, 1, 60}}}},
       {}},
      {"a capture from the third line to the end passes the completeness "
       "test on its own",
       {a},
       {{posting(0, 0, 1, 60)}, {posting(0, 0, 3, 60)}},
       {{"A.ISH", {{0, 0, 1, 60}}}},
       {{"A.ISH", {{0, 0, 1, 60}}}, {"A.I00", {{0, 0, 3, 60}}}}},
      {"trimming frees a fragment that lies within the one before it and "
       "passes over the next, whose overlap with that one stays: grouping "
       "cannot join them, although every line is there",
       {long_a},
       {{posting(0, 0, 1, 100), posting(0, 0, 50, 60)},
        {posting(0, 0, 90, 200)}},
       {},
       {{"A.ISH", {{0, 0, 1, 200}}}}},
      {"the lines after the last separator of a capture cut mid-part, with "
       "the first lines of a capture of another file from mid-part, number "
       "as that file's lines from 1: grouping takes them into the chain",
       {short_p, short_q},
       {{posting(1, 0, 1, 35), posting(0, 1, 6, 40), posting(0, 0, 1, 40)},
        {posting(0, 1, 1, 40)}},
       {{"P.ISH", {{0, 0, 1, 40}, {1, 0, 31, 35}, {0, 1, 6, 40}}}},
       {{"P.ISH", {{0, 0, 1, 40}, {1, 0, 31, 35}, {0, 1, 6, 40}}}}},
      {"a part banner right after a file not split gives that file the "
       "banner's part; its temporary file then holds the whole file, so a "
       "later clean copy is a repetition of it and it never finishes",
       {short_a, b},
       {{posting(0, 0, 1, 40), posting(1, 0, 1, 30), posting(1, 1, 1, 30)},
        {posting(0, 0, 1, 40)}},
       {{"A.ISH", {{0, 0, 1, 40}}}, {"B.ISH", {{1, 0, 1, 30}, {1, 1, 1, 30}}}},
       {{"B.ISH", {{1, 0, 1, 30}, {1, 1, 1, 30}}}}},
      {"a corrupted copy keeps the copy beside it, which finishes as "
       "NAME.I00 without the first lines that the completeness test allows "
       "to miss",
       {a},
       {{posting(0, 0, 1, 60, 35)}, {posting(0, 0, 3, 60)}},
       {{"A.ISH", {{0, 0, 1, 34}, {0, 0, 35, 35, 1}, {0, 0, 36, 60}}},
        {"A.I00", {{0, 0, 3, 60}}}},
       {{"A.ISH", {{0, 0, 1, 34}, {0, 0, 35, 35, 1}, {0, 0, 36, 60}}},
        {"A.I00", {{0, 0, 3, 60}}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const gen_corpus c = gen_hand_corpus(k.files, k.logs);
    file_texts all, per_log;
    for (const auto& [name, pieces] : k.all) all[name] = text_of(c, pieces);
    for (const auto& [name, pieces] : k.per_log)
      per_log[name] = text_of(c, pieces);
    {
      corpus_dir dir(c);
      gen_dir model = gen_initial_dir(c);
      expect_run_as_modelled(c, dir.path, model, {"*"}, gen_log_names(c));
      EXPECT_EQ(all_finished(c, left_files(c, dir.path)), all);
    }
    corpus_dir dir(c);
    gen_dir model = gen_initial_dir(c);
    for (const std::string& log : gen_log_names(c))
      expect_run_as_modelled(c, dir.path, model, {log}, {log});
    EXPECT_EQ(all_finished(c, left_files(c, dir.path)), per_log);
  }
}
