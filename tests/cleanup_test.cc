// Clean-up: which leftover temporary files a whole run deletes, and which it
// must keep.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "support/ish_text.h"
#include "support/velkor_run.h"

namespace {

using file_map = std::map<std::string, std::string>;

const std::string k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";

std::string dots(int n) {
  return std::string(static_cast<std::size_t>(n), '.');
}

std::string log_of(const std::vector<std::string>& lines, int from, int to) {
  return menu_text(3) + ish_range(lines, from, to) + menu_text(2);
}

std::string scan_analyze(int scan_marks, int analyze_marks) {
  return "Scan" + dots(scan_marks) + "\nAnalyze" + dots(analyze_marks) + "\n";
}

std::string extract_line(int marks) { return "Extract" + dots(marks) + "\n"; }

struct cleanup_case {
  std::string what;
  file_map before;
  std::vector<std::string> args;
  long failing_removal;  // 0: the real binary runs, no fault
  std::string out;
  file_map after;
};

void fail_removal(void* context) {
  reset_faults();
  set_fault(fault_op::remove, *static_cast<const long*>(context));
}

// Every case runs to its end: status 0 and the banner alone on standard
// error, a failed deletion included.
void check_runs(const std::vector<cleanup_case>& cases) {
  for (const cleanup_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = make_scratch_dir();
    for (const auto& [name, text] : c.before)
      write_file(dir + "/" + name, text);
    long k = c.failing_removal;
    run_result r = k == 0 ? run_velkor(dir, c.args)
                          : run_in_child(dir, c.args, fail_removal, &k);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, k_banner);
    EXPECT_EQ(read_dir_files(dir), c.after);
    remove_tree(dir);
  }
}

file_map with(file_map files, const file_map& more) {
  for (const auto& [name, text] : more) files[name] = text;
  return files;
}

file_map without(file_map files, const std::vector<std::string>& names) {
  for (const std::string& name : names) files.erase(name);
  return files;
}

// 40 lines, separators at 16, 32 and 40.
const std::vector<std::string> k_demo = ish_file_lines("DEMO.LZH", 40);
// 40 lines, separators at every eighth line.
const std::vector<std::string> k_dense = ish_file_lines("DEMO.LZH", 40, 8);

TEST(cleanup, deletes_exactly_the_leftovers_whose_lines_were_carried_over) {
  const std::vector<std::string>& d = k_demo;
  const file_map logs_alone = {
      {"DEMO.LOG", log_of(d, 1, 40)},
      // Scanned as a leftover for DEMO.LZH; gives nothing.
      {"OTHER.%00", ish_range(ish_file_lines("X.LZH", 40), 1, 20)},
      {"OLD.ISH", ish_range(d, 1, 40)}};
  const file_map two_leftovers = {{"DEMO.%00", ish_range(d, 1, 16)},
                                  {"DEMO.%01", ish_range(d, 17, 32)},
                                  {"DEMO.LOG", log_of(d, 33, 40)}};
  const file_map named_too = {{"DEMO.%00", ish_range(d, 1, 20)},
                              {"DEMO.LOG", log_of(d, 21, 40)}};
  const file_map trimmed = {{"DEMO.%00", ish_range(d, 5, 20)},
                            {"DEMO.LOG", log_of(d, 1, 40)}};
  const file_map dropped = {{"DEMO.%00", ish_range(d, 1, 20)},
                            {"DEMO.LOG", log_of(d, 30, 40)}};
  check_runs({
      {"groups from logs alone delete nothing",
       logs_alone,
       {"DEMO"},
       0,
       scan_analyze(4, 0) + extract_line(3) + "Extract to DEMO.ISH\n",
       with(logs_alone, {{"DEMO.ISH", ish_range(d, 1, 40)}})},
      {"two leftovers and a log in one group: both leftovers go",
       two_leftovers,
       {"DEMO"},
       0,
       scan_analyze(3, 0) + extract_line(3) + "Extract to DEMO.ISH\n",
       {{"DEMO.LOG", two_leftovers.at("DEMO.LOG")},
        {"DEMO.ISH", ish_range(d, 1, 40)}}},
      // Scanned as a log (all of it) and as a leftover; trimming frees the
      // log copy, which sorts after the leftover one.
      {"a temporary file named on the command line is a leftover as well",
       named_too,
       {"*.*"},
       0,
       scan_analyze(4, 1) + extract_line(3) + "Extract to DEMO.ISH\n",
       {{"DEMO.LOG", named_too.at("DEMO.LOG")},
        {"DEMO.ISH", ish_range(d, 1, 40)}}},
      {"a leftover trimmed away as a repetition stays",
       trimmed,
       {"DEMO"},
       0,
       scan_analyze(4, 1) + extract_line(3) + "Extract to DEMO.ISH\n",
       with(trimmed, {{"DEMO.ISH", ish_range(d, 1, 40)}})},
      {"a leftover dropped with a group that held nothing new stays",
       dropped,
       {"DEMO"},
       0,
       scan_analyze(3, 0) + extract_line(2) +
           "Create temporary file (DEMO.%01)\n",
       with(dropped, {{"DEMO.%01", ish_range(d, 30, 40)}})},
  });
}

// Parts of 3, 40 lines each, separators at every eighth line. The leftover
// DEMO.%00 holds parts 1 and 2 and lines 1-20 of part 3 (three fragments),
// DEMO.%01 lines 21-30 of part 3, the log lines 31-40.
std::vector<std::string> part(int p) {
  return ish_part_lines("DEMO.LZH", p, 3, 40, true, 8);
}

TEST(cleanup, deletes_a_leftover_of_three_fragments_once) {
  const file_map before = {
      {"DEMO.%00", ish_range(part(1), 1, 40) + ish_range(part(2), 1, 40) +
                       ish_range(part(3), 1, 20)},
      {"DEMO.%01", ish_range(part(3), 21, 30)},
      {"DEMO.LOG", log_of(part(3), 31, 40)}};
  const file_map finished = {
      {"DEMO.LOG", before.at("DEMO.LOG")},
      {"DEMO.ISH", ish_range(part(1), 1, 40) + ish_range(part(2), 1, 40) +
                       ish_range(part(3), 1, 40)}};
  // Scan: 2 in the log, 5 + 5 + 2 in DEMO.%00, 1 in DEMO.%01. Analyze: all
  // of part 2 against part 1, then lines 1-20 of part 3 against part 2.
  const std::string out =
      scan_analyze(15, 7) + extract_line(15) + "Extract to DEMO.ISH\n";
  // DEMO.%00 is deleted first and once, so the second deletion is that of
  // DEMO.%01; a failed deletion is silent.
  check_runs({
      {"both deleted", before, {"DEMO"}, 0, out, finished},
      {"the first deletion fails",
       before,
       {"DEMO"},
       1,
       out,
       with(finished, {{"DEMO.%00", before.at("DEMO.%00")}})},
      {"the second deletion fails",
       before,
       {"DEMO"},
       2,
       out,
       with(finished, {{"DEMO.%01", before.at("DEMO.%01")}})},
  });
}

TEST(cleanup, keeps_a_leftover_holding_lines_of_a_name_not_carried_over) {
  const std::vector<std::string> a = ish_file_lines("A.LZH", 40);
  const std::vector<std::string> b = ish_file_lines("B.LZH", 40, 16, 3);
  // MIX.%00 gives its A.LZH lines to the first fragment's search and passes
  // over those of B.LZH, which then reach no new file.
  const file_map a_only = {
      {"MIX.%00", ish_range(a, 1, 16) + ish_range(b, 1, 20)},
      {"A.LOG", log_of(a, 17, 40)}};
  const file_map both = with(a_only, {{"B.LOG", log_of(b, 21, 40)}});
  const file_map plain = {{"MIX.%00", ish_range(a, 1, 16)},
                          {"A.LOG", log_of(a, 17, 40)}};
  check_runs({
      {"only A.LZH in the logs",
       a_only,
       {"*"},
       0,
       scan_analyze(4, 0) + extract_line(3) + "Extract to A.ISH\n",
       with(a_only, {{"A.ISH", ish_range(a, 1, 40)}})},
      {"both names in the logs",
       both,
       {"*"},
       0,
       scan_analyze(6, 0) + extract_line(3) + "Extract to A.ISH\n" +
           extract_line(2) + "Create temporary file (B.%00)\n",
       with(both,
            {{"A.ISH", ish_range(a, 1, 40)}, {"B.%00", ish_range(b, 21, 40)}})},
      {"holding A.LZH lines alone, it is deleted",
       plain,
       {"*"},
       0,
       scan_analyze(3, 0) + extract_line(3) + "Extract to A.ISH\n",
       {{"A.LOG", plain.at("A.LOG")}, {"A.ISH", ish_range(a, 1, 40)}}},
  });
}

TEST(cleanup, keeps_a_leftover_whose_other_fragment_was_dropped) {
  const std::vector<std::string>& d = k_dense;
  // DEMO.%00 holds lines 1-16 and 33-40; the log lines 17-24 join the first
  // fragment, and the second forms a group of leftover lines alone.
  const file_map split = {
      {"DEMO.%00", ish_range(d, 1, 16) + ish_range(d, 33, 40)},
      {"DEMO.LOG", log_of(d, 17, 24)}};
  const file_map joined = {
      {"DEMO.%00", ish_range(d, 1, 16) + ish_range(d, 25, 40)},
      {"DEMO.LOG", log_of(d, 17, 24)}};
  const file_map apart = {{"DEMO.%00", ish_range(d, 1, 16)},
                          {"DEMO.%01", ish_range(d, 33, 40)},
                          {"DEMO.LOG", log_of(d, 17, 24)}};
  // The first fragment of DEMO.%00 ends at the separator that does not fit
  // its numbering, which prints a mark before the second is found.
  check_runs({
      {"one fragment carried over, the other dropped",
       split,
       {"DEMO"},
       0,
       scan_analyze(5, 0) + extract_line(3) +
           "Create temporary file (DEMO.%01)\n",
       with(split, {{"DEMO.%01", ish_range(d, 1, 24)}})},
      {"both fragments carried over",
       joined,
       {"DEMO"},
       0,
       scan_analyze(6, 0) + extract_line(5) + "Extract to DEMO.ISH\n",
       {{"DEMO.LOG", joined.at("DEMO.LOG")},
        {"DEMO.ISH", ish_range(d, 1, 40)}}},
      {"the dropped fragment in another leftover",
       apart,
       {"DEMO"},
       0,
       scan_analyze(4, 0) + extract_line(3) +
           "Create temporary file (DEMO.%02)\n",
       with(without(apart, {"DEMO.%00"}), {{"DEMO.%02", ish_range(d, 1, 24)}})},
  });
}

// Before a leftover goes, the new file that carries its lines and that
// file's name must be on disk: the file and the directory are synced each,
// where the rest of the run's output is many bytes more, else the whole
// file system at once. Whichever sync fails, every leftover stays.
struct sync_case {
  const char* what;
  bool big_other_file;  // a file from a log alone of over 1 MiB beside
  bool few_descriptors;
  long failing_sync;  // the fsync call that fails
  bool deleted;
};

struct sync_setup {
  bool few_descriptors;
  long failing_sync;
};

void disturb_sync(void* context) {
  const auto* c = static_cast<const sync_setup*>(context);
  reset_faults();
  set_fault(fault_op::fsync, c->failing_sync);
  if (c->few_descriptors) {
    // Too few to hold any file open past its closing.
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TEST(cleanup, a_failed_sync_of_a_file_or_of_the_directory_keeps_the_leftover) {
  const std::vector<std::string>& d = k_demo;
  const std::vector<std::string> big = ish_file_lines("BIG.LZH", 15000);
  const file_map small = {{"DEMO.%00", ish_range(d, 1, 20)},
                          {"DEMO.LOG", log_of(d, 21, 40)}};
  const file_map beside_big = with(small, {{"BIG.LOG", log_of(big, 1, 15000)}});
  const sync_case cases[] = {
      {"each synced: the file's sync fails", true, false, 1, false},
      {"each synced: the directory's sync fails", true, false, 2, false},
      {"the file system synced: its sync fails", false, false, 1, false},
      {"the file system synced: no second sync to fail", false, false, 2, true},
      {"few descriptors, the file system synced: its sync fails", true, true, 1,
       false},
      {"few descriptors: no second sync to fail", true, true, 2, true},
  };
  for (const sync_case& c : cases) {
    SCOPED_TRACE(c.what);
    const file_map& before = c.big_other_file ? beside_big : small;
    std::string clean_dir = make_scratch_dir();
    for (const auto& [name, text] : before)
      write_file(clean_dir + "/" + name, text);
    run_result clean = run_velkor(clean_dir, {"*"});
    ASSERT_EQ(clean.status, 0);
    file_map after = read_dir_files(clean_dir);
    ASSERT_EQ(after.count("DEMO.%00"), 0u);
    if (!c.deleted) after["DEMO.%00"] = small.at("DEMO.%00");
    remove_tree(clean_dir);

    std::string dir = make_scratch_dir();
    for (const auto& [name, text] : before) write_file(dir + "/" + name, text);
    sync_setup setup{c.few_descriptors, c.failing_sync};
    run_result r = run_in_child(dir, {"*"}, disturb_sync, &setup);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, clean.out);
    EXPECT_EQ(r.err, k_banner);
    EXPECT_EQ(read_dir_files(dir), after);
    remove_tree(dir);
  }
}

}  // namespace
