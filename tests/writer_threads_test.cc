// Whole runs of the real binary with the groups' files written by several
// threads, against the same runs on one thread (VELKOR_THREADS=1): standard
// output and error, the status and every file left must be the same bytes,
// also where a file cannot be written or a name is taken.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/generator.h"
#include "support/velkor_run.h"

namespace {

using dir_files = std::map<std::string, std::string>;

// The counts compared with one thread; 0 is the automatic count.
const char* const k_counts[] = {"2", "3", "8", "0"};

// One run and what it left.
struct outcome {
  run_result run;
  dir_files files;
};

outcome run_in(const std::string& dir, const std::vector<std::string>& args,
               const char* threads, const run_setting& base) {
  run_setting setting = base;
  setting.env.push_back(std::string("VELKOR_THREADS=") + threads);
  outcome o;
  o.run = run_velkor(dir, args, setting);
  o.files = read_dir_files(dir);
  return o;
}

// The first difference between two outcomes, empty when there is none.
std::string difference(const outcome& want, const outcome& got) {
  if (want.run.status != got.run.status) {
    return "status " + std::to_string(want.run.status) + " against " +
           std::to_string(got.run.status);
  }
  if (want.run.out != got.run.out) return "standard output:\n" + got.run.out;
  if (want.run.err != got.run.err) return "standard error:\n" + got.run.err;
  for (const auto& [name, text] : want.files) {
    auto it = got.files.find(name);
    if (it == got.files.end()) return name + " is missing";
    if (it->second != text) return name + " differs";
  }
  for (const auto& [name, text] : got.files) {
    if (want.files.count(name) == 0) return name + " is left over";
  }
  return {};
}

// A directory to start from and the runs to make in it, one after another.
struct run_case {
  std::string what;
  dir_files start;
  std::vector<std::vector<std::string>> runs;
  run_setting setting;
  // The status of the last run on one thread, so that a case shows it
  // reaches what it is made for.
  int last_status = 0;
};

// Makes the runs of c on one thread and with each count, each from the
// same start, and compares every run's outcome.
void expect_same_with_every_count(const run_case& c) {
  std::vector<outcome> serial;
  {
    const std::string dir = make_scratch_dir();
    for (const auto& [name, text] : c.start) write_file(dir + "/" + name, text);
    for (const auto& args : c.runs) {
      serial.push_back(run_in(dir, args, "1", c.setting));
    }
    remove_tree(dir);
  }
  ASSERT_EQ(serial.back().run.status, c.last_status) << c.what << "\n"
                                                     << serial.back().run.err;
  for (const char* count : k_counts) {
    const std::string dir = make_scratch_dir();
    for (const auto& [name, text] : c.start) write_file(dir + "/" + name, text);
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      const outcome got = run_in(dir, c.runs[i], count, c.setting);
      EXPECT_EQ(difference(serial[i], got), "")
          << c.what << ", run " << i + 1 << ", VELKOR_THREADS=" << count
          << "\nstandard error:\n"
          << got.run.err;
    }
    remove_tree(dir);
  }
}

// The files a corpus puts beside the logs.
dir_files corpus_files(const gen_corpus& corpus) {
  const std::string dir = make_scratch_dir();
  EXPECT_TRUE(write_corpus(corpus, dir));
  dir_files files = read_dir_files(dir);
  remove_tree(dir);
  return files;
}

// Many files over a few logs, with leftovers, pieces never posted (files
// left incomplete) and parts spread over logs.
gen_corpus busy_corpus(std::uint64_t seed) {
  gen_options o;
  o.files = 60;
  o.logs = 4;
  o.leftovers = 12;
  o.min_lines = 20;
  o.max_lines = 120;
  o.missing_prob = 0.3;
  return generate_corpus(seed, o);
}

// One run over every log, and one run per log in turn: the later runs
// read and consume what the earlier ones left.
std::vector<std::vector<std::string>> all_then_each(const gen_corpus& c) {
  std::vector<std::vector<std::string>> runs;
  for (const std::string& log : gen_log_names(c)) runs.push_back({log});
  runs.push_back({"*"});
  return runs;
}

TEST(writer_threads, give_the_bytes_of_one_thread) {
  for (std::uint64_t seed : {11u, 12u, 13u}) {
    const gen_corpus c = busy_corpus(seed);
    expect_same_with_every_count(run_case{"seed " + std::to_string(seed),
                                          corpus_files(c), all_then_each(c),
                                          run_setting{}});
  }
}

// Groups of few separators and of many, whose marks a writer's group
// prints in one piece or one by one.
TEST(writer_threads, give_the_bytes_of_one_thread_with_many_marks) {
  gen_options o;
  o.files = 12;
  o.logs = 2;
  o.min_lines = 20;
  o.max_lines = 1500;
  o.separator_every = 8;
  const gen_corpus c = generate_corpus(61, o);
  expect_same_with_every_count(
      run_case{"many marks", corpus_files(c), {{"*"}}, run_setting{}});
}

TEST(writer_threads, give_the_bytes_of_one_thread_where_names_are_taken) {
  const gen_corpus c = busy_corpus(21);
  dir_files start = corpus_files(c);
  // NAME.ISH of every third file taken, and NAME.I00 of every sixth; of
  // the first, every final name, so that its file keeps its temporary one.
  for (std::size_t i = 0; i < c.files.size(); i += 3) {
    const std::string name = gen_ish_file_name(c.files[i]);
    const std::string stem = name.substr(0, name.size() - 4);
    start[name] = "taken\n";
    if (i % 6 == 0) start[stem + ".I00"] = "taken\n";
    if (i == 0) {
      for (int n = 1; n < 100; ++n) {
        const std::string digits = std::to_string(100 + n).substr(1);
        start[stem + ".I" + digits] = "taken\n";
      }
    }
  }
  expect_same_with_every_count(
      run_case{"names taken", start, all_then_each(c), run_setting{}});
}

TEST(writer_threads,
     give_the_bytes_of_one_thread_where_no_temporary_name_is_free) {
  const gen_corpus c = busy_corpus(31);
  dir_files start = corpus_files(c);
  // Every temporary name of a file half-way through the groups: the run
  // ends there while files after it are being written.
  const std::string name = gen_ish_file_name(c.files[c.files.size() / 2]);
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 0; n < 100; ++n) {
    start[stem + ".%" + std::to_string(100 + n).substr(1)] = "no ish\n";
  }
  expect_same_with_every_count(
      run_case{"no temporary name", start, {{"*"}}, run_setting{}, 1});
}

// A file cannot grow beyond the limit: the run ends at the first group, in
// the order of the groups, whose file would, and leaves it cut short.
TEST(writer_threads, give_the_bytes_of_one_thread_where_a_file_cannot_grow) {
  const gen_corpus c = busy_corpus(41);
  const dir_files start = corpus_files(c);
  for (long long limit : {6000LL, 9000LL, 20000LL}) {
    run_setting s;
    s.file_size_limit = limit;
    expect_same_with_every_count(run_case{
        "file size limit " + std::to_string(limit), start, {{"*"}}, s, 1});
  }
}

// Few descriptors: the writers' inputs and files soon find none, and the
// pass goes on as one thread would.
TEST(writer_threads, give_the_bytes_of_one_thread_with_few_descriptors) {
  const gen_corpus c = busy_corpus(51);
  const dir_files start = corpus_files(c);
  for (long long files : {40LL, 64LL}) {
    run_setting s;
    s.open_files_limit = files;
    expect_same_with_every_count(run_case{
        "open files limit " + std::to_string(files), start, {{"*"}}, s});
  }
}

}  // namespace
