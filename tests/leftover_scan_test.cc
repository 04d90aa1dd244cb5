// The leftovers' first round scanned on several threads: every run must
// leave what the scans one after another leave, byte for byte, whatever the
// thread count and however the threads are scheduled.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "analysis/collection.h"
#include "analysis/run_state.h"
#include "driver/command_line.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "support/generator.h"
#include "support/ish_text.h"
#include "support/salvage_scenario.h"
#include "support/thread_runs.h"
#include "support/velkor_run.h"

namespace {

// A few, many, more than the processors, and the count chosen for them.
const std::vector<std::string> k_parallel_counts = {"2", "3", "8", "0"};

dir_files corpus_files(std::uint64_t seed, const gen_options& o) {
  const std::string dir = make_scratch_dir();
  EXPECT_TRUE(write_corpus(generate_corpus(seed, o), dir));
  dir_files files = read_dir_files(dir);
  remove_tree(dir);
  return files;
}

// The bytes of text from line end to line end, from about `from` quarters
// of it to about `to` quarters.
std::string cut(const std::string& text, std::size_t from, std::size_t to) {
  auto after_line_end = [&](std::size_t quarters) {
    std::size_t at = text.find_first_of("\r\n", text.size() * quarters / 4);
    return at == std::string::npos ? text.size() : at + 1;
  };
  const std::size_t begin = from == 0 ? 0 : after_line_end(from);
  return text.substr(begin, after_line_end(to) - begin);
}

// Logs and many leftovers: the generator's own, which give fragments at
// the first round or later; pieces of the logs, which give some names and
// pass over others, some at the first round; leftovers of files no log names,
// which never give; chatter that only writes marks; a silent one; and files
// whose names are no leftover's.
dir_files many_leftovers(std::uint64_t seed) {
  gen_options o;
  o.files = 24;
  o.logs = 3;
  o.leftovers = 40;
  o.start_in_leftover_prob = 0.5;
  o.max_lines = 200;
  dir_files files = corpus_files(seed, o);
  // Every other leftover takes in the next, of another file: both files'
  // lines then go with it, and one round's name passes over the other's.
  std::vector<std::string> own;
  for (const auto& [name, text] : files) {
    if (name.find(".%") != std::string::npos) own.push_back(name);
  }
  for (std::size_t i = 0; i + 1 < own.size(); i += 2) {
    files[own[i]] += files[own[i + 1]];
    files.erase(own[i + 1]);
  }
  gen_options other = o;
  other.files = 6;
  other.leftovers = 10;
  int n = 0;
  for (auto& [name, text] : corpus_files(seed + 1000, other)) {
    if (name.find(".%") == std::string::npos) continue;
    files["ALIEN" + std::to_string(n++) + name] = text;
  }
  dir_files added;
  for (const auto& [name, text] : files) {
    if (!name.ends_with(".LOG")) continue;
    added["CUT" + name + ".%17"] = cut(text, 1, 3);
    // Holds the ring's first name, which the first round takes from it,
    // beside names that later rounds take.
    added["HEAD" + name + ".%18"] = cut(text, 0, 2);
  }
  std::string chatter;
  for (int i = 0; i < 400; ++i)
    chatter += "no ish here, line " + std::to_string(i) + "\r\n";
  added["CHAT.%01"] = chatter;
  added["QUIET.%02"] = "nothing\r\n";
  added["EMPTY.%03"] = "";
  added["NOTES.TXT"] = chatter;
  files.merge(added);
  return files;
}

struct runs_case {
  const char* what;
  std::uint64_t seed;
  std::vector<std::vector<std::string>> steps;
};

TEST(leftover_scan, whole_runs_leave_what_the_serial_scan_leaves) {
  const std::vector<runs_case> cases = {
      {"every log", 1, {{"*.LOG"}}},
      {"another corpus", 2, {{"*.LOG"}}},
      // The second run walks the leftovers that the first left.
      {"one log, then the others", 3, {{"L0002.LOG"}, {"*.LOG"}}},
  };
  for (const runs_case& c : cases) {
    const dir_files input = many_leftovers(c.seed);
    const std::vector<run_outcome> serial = run_steps(input, {}, c.steps, "1");
    ASSERT_EQ(serial.size(), c.steps.size());
    EXPECT_EQ(serial.back().run.status, 0) << c.what << serial.back().run.err;
    for (const std::string& count : k_parallel_counts) {
      const std::vector<run_outcome> parallel =
          run_steps(input, {}, c.steps, count);
      ASSERT_EQ(parallel.size(), serial.size());
      for (std::size_t i = 0; i < serial.size(); ++i) {
        expect_same(serial[i], parallel[i],
                    std::string(c.what) + ", step " + std::to_string(i + 1) +
                        ", " + threads_word(count));
      }
    }
  }
}

// Lines from..to of name's file of 900 lines.
std::string piece(const std::string& name, int from, int to) {
  return ish_range(ish_file_lines(name, 900), from, to);
}

// A leftover that gives at the first round and passes over another name
// stays, as the lines of that name would go with it; the run consumes the
// others that finish A.ISH.
TEST(leftover_scan, a_leftover_that_also_holds_other_names_stays) {
  const dir_files input = {
      {"L.LOG", menu_text(3, "\r\n") +
                    ish_range(ish_file_lines("A.LZH", 900), 581, 900, "\r\n") +
                    menu_text(2, "\r\n")},
      {"A.%00", piece("A.LZH", 1, 300) + piece("B.LZH", 1, 40)},
      {"A.%01", piece("A.LZH", 290, 600)},
      {"B.%00", piece("B.LZH", 30, 90)},
      {"C.%00", "nothing\r\n"},
  };
  const run_outcome serial = run_steps(input, {}, {{"L"}}, "1").at(0);
  EXPECT_EQ(serial.run.status, 0) << serial.run.err;
  EXPECT_EQ(serial.files.count("A.%00"), 1u);
  EXPECT_EQ(serial.files.count("A.%01"), 0u);
  EXPECT_EQ(serial.files.count("A.ISH"), 1u);
  for (const std::string& count : k_parallel_counts) {
    expect_same(serial, run_steps(input, {}, {{"L"}}, count).at(0),
                threads_word(count));
  }
}

// Root reads every file whatever its mode, so the unreadable leftovers are
// links: to nothing (the open fails), and to the process's own memory,
// which opens as a file whose first read fails.
TEST(leftover_scan,
     a_leftover_that_cannot_be_read_ends_the_run_as_it_always_has) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AAA.%00", "no-such-file"},
      {"MMM.%05", "/proc/self/mem"},
      {"ZZZ.%09", "/proc/self/mem"},
  };
  const dir_files input = many_leftovers(4);
  for (const auto& link : cases) {
    const run_outcome serial = run_steps(input, {link}, {{"*.LOG"}}, "1").at(0);
    EXPECT_EQ(serial.run.status, 1) << link.first;
    EXPECT_NE(serial.run.err.find("Can't open input file (" + link.first + ")"),
              std::string::npos)
        << serial.run.err;
    for (const std::string& count : k_parallel_counts) {
      expect_same(serial, run_steps(input, {link}, {{"*.LOG"}}, count).at(0),
                  link.first + ", " + threads_word(count));
    }
  }
}

struct child_setting {
  const char* threads;
  std::size_t marks_kept;
};

void set_up_child(void* context) {
  const auto* s = static_cast<const child_setting*>(context);
  setenv("VELKOR_THREADS", s->threads, 1);
  leftover_marks_kept = s->marks_kept;
}

run_outcome run_child(const dir_files& input, child_setting setting) {
  const std::string dir = make_scratch_dir();
  put_files(dir, input);
  run_outcome o;
  o.run = run_in_child(dir, {"*.LOG"}, set_up_child, &setting);
  o.files = read_dir_files(dir);
  remove_tree(dir);
  return o;
}

// A leftover whose marks outgrow what a thread keeps is scanned again by
// the program's thread, between the files the threads scanned.
TEST(leftover_scan, leftovers_with_more_marks_than_a_thread_keeps) {
  const dir_files input = many_leftovers(5);
  const run_outcome serial = run_child(input, {"1", leftover_marks_kept});
  EXPECT_EQ(serial.run.status, 0) << serial.run.err;
  for (std::size_t kept : {std::size_t{0}, std::size_t{3}}) {
    for (const char* count : {"2", "4"}) {
      expect_same(serial, run_child(input, {count, kept}),
                  "keeping " + std::to_string(kept) + " marks on " + count +
                      " threads");
    }
  }
}

// The seam's counts, which tests arm faults by, come out as the serial
// walk makes them although the threads count for themselves.
TEST(leftover_scan, the_fault_seam_counts_every_call_of_the_threads) {
  const dir_files input = many_leftovers(6);
  const std::string dir = make_scratch_dir();
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  std::vector<long> counts[2];
  std::string out[2];
  const char* settings[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    put_files(dir, input);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    reset_faults();
    reset_run_state();
    testing::internal::CaptureStdout();
    // The logs alone, so that only the walk's threads differ.
    setenv("VELKOR_THREADS", "1", 1);
    scan_patterns({"*.LOG"});
    setenv("VELKOR_THREADS", settings[i], 1);
    scan_leftovers();
    flush_console();
    out[i] = testing::internal::GetCapturedStdout();
    for (int op = 0; op < static_cast<int>(fault_op::kinds); ++op) {
      counts[i].push_back(fault_calls(static_cast<fault_op>(op)));
    }
    reset_run_state();
    reset_faults();
    EXPECT_EQ(chdir(home), 0);
  }
  unsetenv("VELKOR_THREADS");
  remove_tree(dir);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(out[1], out[0]);
  EXPECT_GT(counts[0][static_cast<int>(fault_op::open)], 50);
}

}  // namespace
