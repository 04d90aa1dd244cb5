// The extraction pass and the finishing of complete files: whole runs in a
// fresh directory, and finishing on its own.

#include "extract/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/group.h"
#include "analysis/order.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/current_dir.h"
#include "platform/dir_index.h"
#include "platform/fault.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "support/ish_text.h"
#include "support/literal_analysis.h"
#include "support/literal_passes.h"
#include "support/velkor_run.h"

namespace {

using file_map = std::map<std::string, std::string>;

// Each run writes this to standard error, whether it succeeds or fails, so every expected err
// below starts with it. The progress lines go to standard output.
const std::string k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string dots(int n) {
  return std::string(static_cast<std::size_t>(n), '.');
}

// A log holding lines from..to among menus.
std::string log_of(const std::vector<std::string>& lines, int from, int to) {
  // The menu text on both sides makes the scan find where the ish lines begin and end. None of it
  // may turn up in an extracted file.
  return menu_text(3) + ish_range(lines, from, to) + menu_text(2);
}

// Both lines are there even with no marks: scan_analyze(3, 0) is "Scan...", a newline, "Analyze"
// and a newline.
std::string scan_analyze(int scan_marks, int analyze_marks) {
  return "Scan" + dots(scan_marks) + "\nAnalyze" + dots(analyze_marks) + "\n";
}

// Only for a copy that reached its end. A copy that fails on the way leaves the line open, so
// those cases spell out "Extract" or "Extract." without a newline.
std::string extract_line(int marks) { return "Extract" + dots(marks) + "\n"; }

// k counts calls of op from 1, so {open, 4} lets three opens succeed and fails the fourth. A
// default-made setting means no fault.
struct fault_setting {
  fault_op op = fault_op::open;
  long k = 0;  // 0: no fault, the real binary runs
};

// Runs in the child before the program proper. The counts are reset first, so that calls made
// earlier do not shift which one is the k-th.
void arm_fault(void* context) {
  const fault_setting* f = static_cast<const fault_setting*>(context);
  reset_faults();
  set_fault(f->op, f->k);
}

// Filled by position, so the order of the fields matters to every table below. before and after
// are whole directories: an input that should survive must be listed in after too, and a file that
// should go must be missing there.
struct run_case {
  std::string what;
  file_map before;
  std::vector<std::string> args;
  fault_setting fault;
  int status;
  std::string out;
  std::string err;
  file_map after;
  // The file a failure left half written: it need only begin like its entry
  // in after, since how much reached it depends on buffering.
  std::string partial = {};
};

// Ties the directory's life to a scope, so it is also removed when a failed ASSERT leaves the test
// early.
struct scratch {
  std::string dir = make_scratch_dir();
  ~scratch() { remove_tree(dir); }
};

// Runs one case in a directory of its own and compares the status, both streams and every file
// left. Only EXPECT is used, so one wrong output does not hide the others.
void check_run(const run_case& c) {
  scratch s;
  for (const auto& [name, text] : c.before)
    write_file(s.dir + "/" + name, text);
  fault_setting fault = c.fault;
  // Faults can be armed only in a child that runs a hook first. Without a fault the built program
  // is run instead, so those cases cover the real executable.
  run_result r = fault.k == 0 ? run_velkor(s.dir, c.args)
                              : run_in_child(s.dir, c.args, arm_fault, &fault);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  file_map left = read_dir_files(s.dir);
  // The file must really be there before left[c.partial] is used: operator[] would add an empty
  // entry, which begins like anything and would then be replaced by the expected text, so a
  // missing file would pass.
  if (!c.partial.empty() && left.count(c.partial) != 0 &&
      c.after.count(c.partial) != 0) {
    const std::string& whole = c.after.at(c.partial);
    // Compares only as many characters as were written: with "abcdef" expected, "abc" and an empty
    // file pass, while "abd" fails. A file longer than the expected text fails as well.
    EXPECT_EQ(whole.compare(0, left[c.partial].size(), left[c.partial]), 0)
        << c.partial << " does not begin like the expected text";
    // The prefix has been judged, so the full text stands in for it and the comparison below can
    // stay exact for all the other files.
    left[c.partial] = whole;
  }
  EXPECT_EQ(left, c.after);
}

// files is taken by value, so the caller's map stays as it was. A name found in both gets its text
// from more.
file_map with(file_map files, const file_map& more) {
  for (const auto& [name, text] : more) files[name] = text;
  return files;
}

// format must hold exactly one int conversion. "DEMO.I%02d" with 7 gives "DEMO.I07", and a literal
// percent sign has to be doubled. Results over 31 characters are cut.
std::string numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

// DEMO.LZH, not split, 40 lines: separators at 16, 32 and 40.
const std::vector<std::string> k_demo = ish_file_lines("DEMO.LZH", 40);
// Another announced name with the same base, DEMO, so its files compete with those of k_demo for
// the same temporary and final names.
const std::vector<std::string> k_zip = ish_file_lines("DEMO.ZIP", 40, 16, 2);

std::vector<run_case> single_file_cases() {
  const std::vector<std::string>& d = k_demo;
  const std::vector<std::string> dos = ish_file_lines("B:\\TMP\\DEMO.LZH", 40);
  const file_map log = {{"DEMO.LOG", log_of(d, 1, 40)}};
  const std::string whole = ish_range(d, 1, 40);
  // The expected message names only DEMO.ISH as existing. The numbered names in use are passed
  // over silently until DEMO.I02 is free.
  file_map finals_taken = with(log, {{"DEMO.ISH", "old ish\n"},
                                     {"DEMO.I00", "old 0\n"},
                                     {"DEMO.I01", "old 1\n"}});
  file_map all_finals = with(log, {{"DEMO.ISH", "old ish\n"}});
  // With DEMO.ISH this takes all 101 final names, I00 to I99 included, so the complete file has
  // nowhere to go and stays DEMO.%00. That still counts as success, with status 0.
  for (int n = 0; n < 100; ++n) all_finals[numbered("DEMO.I%02d", n)] = "old\n";
  // One fragment has no neighbour to be trimmed against, so Analyze shows no marks.
  const std::string prefix = scan_analyze(3, 0) + extract_line(3);
  return {
      {"a complete file not split into parts becomes NAME.ISH",
       log,
       {"DEMO"},
       {},
       0,
       prefix + "Extract to DEMO.ISH\n",
       k_banner,
       with(log, {{"DEMO.ISH", whole}})},
      {"NAME.ISH, I00 and I01 taken: NAME.I02",
       finals_taken,
       {"DEMO"},
       {},
       0,
       prefix + "Already exist ish file DEMO.ISH\nExtract to DEMO.I02\n",
       k_banner,
       with(finals_taken, {{"DEMO.I02", whole}})},
      {"every final name taken: the file keeps its temporary name",
       all_finals,
       {"DEMO"},
       {},
       0,
       prefix + "Already exist ish file DEMO.ISH\nExtract to DEMO.%00\n",
       k_banner,
       with(all_finals, {{"DEMO.%00", whole}})},
      {"a group starting on line 3 is complete",
       {{"DEMO.LOG", log_of(d, 3, 40)}},
       {"DEMO"},
       {},
       0,
       scan_analyze(3, 0) + extract_line(3) + "Extract to DEMO.ISH\n",
       k_banner,
       {{"DEMO.LOG", log_of(d, 3, 40)}, {"DEMO.ISH", ish_range(d, 3, 40)}}},
      {"a group starting on line 4 stays a temporary file",
       {{"DEMO.LOG", log_of(d, 4, 40)}},
       {"DEMO"},
       {},
       0,
       scan_analyze(3, 0) + extract_line(3) +
           "Create temporary file (DEMO.%00)\n",
       k_banner,
       {{"DEMO.LOG", log_of(d, 4, 40)}, {"DEMO.%00", ish_range(d, 4, 40)}}},
      {"an announced drive and directory are not used",
       {{"DEMO.LOG", log_of(dos, 1, 40)}},
       {"DEMO"},
       {},
       0,
       scan_analyze(3, 0) + extract_line(3) + "Extract to DEMO.ISH\n",
       k_banner,
       {{"DEMO.LOG", log_of(dos, 1, 40)}, {"DEMO.ISH", ish_range(dos, 1, 40)}}},
      {"a group ending before the last line stays a temporary file",
       {{"DEMO.LOG", log_of(d, 1, 39)}},
       {"DEMO"},
       {},
       0,
       scan_analyze(2, 0) + extract_line(2) +
           "Create temporary file (DEMO.%00)\n",
       k_banner,
       {{"DEMO.LOG", log_of(d, 1, 39)}, {"DEMO.%00", ish_range(d, 1, 39)}}},
  };
}

TEST(extract_run, finishes_complete_files_and_keeps_the_others) {
  // The trace adds the case's description to each failure, which otherwise would only point into
  // check_run.
  for (const run_case& c : single_file_cases()) {
    SCOPED_TRACE(c.what);
    check_run(c);
  }
}

// Part p of 3, 40 lines each: separators at 16, 32 and 40.
std::vector<std::string> part(int p, bool banner = true) {
  return ish_part_lines("DEMO.LZH", p, 3, 40, banner);
}

// The parts follow one another with nothing between them, as in the extracted file: {1, 2} gives
// 80 lines, without the menu text that separates them in the log.
std::string parts_text(const std::vector<int>& ps, bool banner = true) {
  std::string text;
  for (int p : ps) text += ish_range(part(p, banner), 1, 40);
  return text;
}

TEST(extract_run, a_file_in_parts_is_complete_only_from_part_one_to_the_last) {
  // Each part prints 3 marks when scanned and 3 when copied; trimming
  // compares each part with the one before it (their line numbers overlap)
  // and prints the later part's 3 marks.
  const std::string p12 = menu_text(2) + ish_range(part(1), 1, 40) +
                          menu_text(3) + ish_range(part(2), 1, 40);
  const std::string p23 = ish_range(part(2), 1, 40) + menu_text(1) +
                          ish_range(part(3), 1, 40) + menu_text(2);
  const std::string first_log = menu_text(4) + ish_range(part(1), 1, 40);
  // Part 2 has the other header form here. It must be joined to its neighbours all the same and
  // copied unchanged, so the expected file is built from part(2, false) too.
  const std::string second_log = ish_range(part(2, false), 1, 40) +
                                 menu_text(6) + ish_range(part(3), 1, 40);
  // With n parts the marks are 3n for Scan, 3(n - 1) for Analyze and 3n for Extract: 6, 3, 6 for
  // two parts and 9, 6, 9 for three. Two neighbouring parts are joined into one file, but it stays
  // temporary if part 1 or part 3 is absent.
  const std::vector<run_case> cases = {
      {"parts 1 and 2 of 3",
       {{"P.LOG", p12}},
       {"P"},
       {},
       0,
       scan_analyze(6, 3) + extract_line(6) +
           "Create temporary file (DEMO.%00)\n",
       k_banner,
       {{"P.LOG", p12}, {"DEMO.%00", parts_text({1, 2})}}},
      {"parts 2 and 3 of 3",
       {{"P.LOG", p23}},
       {"P"},
       {},
       0,
       scan_analyze(6, 3) + extract_line(6) +
           "Create temporary file (DEMO.%00)\n",
       k_banner,
       {{"P.LOG", p23}, {"DEMO.%00", parts_text({2, 3})}}},
      {"parts 1 to 3 in two logs, with a banner and a labelled header",
       {{"A.LOG", first_log}, {"B.LOG", second_log}},
       {"*"},
       {},
       0,
       scan_analyze(9, 6) + extract_line(9) + "Extract to DEMO.ISH\n",
       k_banner,
       {{"A.LOG", first_log},
        {"B.LOG", second_log},
        {"DEMO.ISH", ish_range(part(1), 1, 40) +
                         ish_range(part(2, false), 1, 40) +
                         ish_range(part(3), 1, 40)}}},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run(c);
  }
}

// Scan covers both logs on one line, 3 + 3 marks, while each group has an Extract line of its own.
// Each group is finished before the next one chooses its temporary name, which decides whether %00
// is free again.
TEST(extract_run, groups_of_one_base_name_take_names_one_after_the_other) {
  const std::vector<std::string>& d = k_demo;
  const std::vector<std::string>& z = k_zip;
  const file_map whole = {{"A.LOG", log_of(d, 1, 40)},
                          {"B.LOG", log_of(z, 1, 40)}};
  const file_map cut = {{"A.LOG", log_of(d, 4, 40)},
                        {"B.LOG", log_of(z, 4, 40)}};
  const std::vector<run_case> cases = {
      {"the first is finished, so the second is written to NAME.%00 again",
       whole,
       {"*"},
       {},
       0,
       scan_analyze(6, 0) + extract_line(3) + "Extract to DEMO.ISH\n" +
           extract_line(3) +
           "Already exist ish file DEMO.ISH\nExtract to DEMO.I00\n",
       k_banner,
       with(whole, {{"DEMO.ISH", ish_range(d, 1, 40)},
                    {"DEMO.I00", ish_range(z, 1, 40)}})},
      {"the first stays NAME.%00, so the second gets NAME.%01",
       cut,
       {"*"},
       {},
       0,
       scan_analyze(6, 0) + extract_line(3) +
           "Create temporary file (DEMO.%00)\n" + extract_line(3) +
           "Create temporary file (DEMO.%01)\n",
       k_banner,
       with(cut, {{"DEMO.%00", ish_range(d, 4, 40)},
                  {"DEMO.%01", ish_range(z, 4, 40)}})},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run(c);
  }
}

// A leftover DEMO.%00 with lines 1-20 (one separator) and a log with lines
// 21-40 (two): the new file is DEMO.%01, and the leftover goes.
const file_map k_with_leftover = {{"DEMO.%00", ish_range(k_demo, 1, 20)},
                                  {"DEMO.LOG", log_of(k_demo, 21, 40)}};
// One mark comes from the leftover's separator at 16 and two from the log's at 32 and 40. The line
// ranges do not overlap, so nothing is trimmed.
const std::string k_leftover_out = scan_analyze(3, 0) + extract_line(3);

// The leftover is an input and still holds its name while it is copied, so the output must take
// %01. It is deleted even if the result is incomplete, because the new file then contains its
// lines.
TEST(extract_run, a_leftover_taking_part_gets_a_new_number_and_is_deleted) {
  const file_map short_log = {{"DEMO.%00", ish_range(k_demo, 1, 20)},
                              {"DEMO.LOG", log_of(k_demo, 21, 35)}};
  const std::vector<run_case> cases = {
      {"finished",
       k_with_leftover,
       {"DEMO"},
       {},
       0,
       k_leftover_out + "Extract to DEMO.ISH\n",
       k_banner,
       {{"DEMO.LOG", k_with_leftover.at("DEMO.LOG")},
        {"DEMO.ISH", ish_range(k_demo, 1, 40)}}},
      {"still incomplete",
       short_log,
       {"DEMO"},
       {},
       0,
       scan_analyze(2, 0) + extract_line(2) +
           "Create temporary file (DEMO.%01)\n",
       k_banner,
       {{"DEMO.LOG", short_log.at("DEMO.LOG")},
        {"DEMO.%01", ish_range(k_demo, 1, 35)}}},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run(c);
  }
}

TEST(extract_run, a_failure_ends_the_run_and_deletes_no_leftover) {
  const std::vector<std::string>& d = k_demo;
  const file_map split = {{"A.LOG", log_of(d, 1, 20)},
                          {"B.LOG", log_of(d, 21, 40)}};
  const file_map log = {{"DEMO.LOG", log_of(d, 1, 40)}};
  const file_map two_names = {{"A.LOG", log_of(d, 1, 40)},
                              {"B.LOG", log_of(k_zip, 1, 40)}};
  // Separators only on the last line: the output outgrows any buffer long
  // before copying reaches it.
  const std::vector<std::string> big = ish_file_lines("DEMO.LZH", 2000, 2000);
  // The first write therefore fails in mid-copy, with no mark after "Extract". With the 40-line
  // logs the text stays buffered until the end, so the same fault shows only after a full Extract
  // line.
  const file_map big_log = {{"DEMO.LOG", log_of(big, 1, 2000)}};
  file_map no_temp_name = log;
  // The doubled percent signs give DEMO.%00 to DEMO.%99. The files are empty, so they add no
  // fragments or marks and serve only to use up the names.
  for (int n = 0; n < 100; ++n) no_temp_name[numbered("DEMO.%%%02d", n)] = "";
  // The message begins with a newline because the progress line may still be open. The number is
  // 01 because the leftover holds 00.
  const std::string cant_write_new = "\nCan't write file (DEMO.%01)\n";
  // After a failed write all three files remain: the log, the leftover and the new file. The new
  // one is listed with its full text, of which the cases accept any beginning.
  const file_map new_file_kept =
      with(k_with_leftover, {{"DEMO.%01", ish_range(d, 1, 40)}});
  // Failures give status 1 and print no "Extract to" line for the group concerned. A directory
  // that cannot be synced is different: the run succeeds and only the deletion is left out. That
  // sync is the first fsync where it covers the file data, and the second where the new file is
  // synced before it.
  const std::vector<run_case> cases = {
      // Opens: A.LOG and B.LOG to scan them, nothing to trim, then A.LOG and
      // B.LOG to copy them.
      {"an input that cannot be opened any more",
       split,
       {"*"},
       {fault_op::open, 4},
       1,
       scan_analyze(3, 0) + "Extract.",
       k_banner + "\nCan't open input file (B.LOG)\n",
       with(split, {{"DEMO.%00", ish_range(d, 1, 20)}})},
      {"a write failing while the group is copied",
       big_log,
       {"DEMO"},
       {fault_op::write, 1},
       1,
       scan_analyze(1, 0) + "Extract",
       k_banner + "\nCan't write file (DEMO.%00)\n",
       with(big_log, {{"DEMO.%00", ish_range(big, 1, 2000)}}),
       "DEMO.%00"},
      {"a write failing when the new file is flushed",
       k_with_leftover,
       {"DEMO"},
       {fault_op::write, 1},
       1,
       k_leftover_out,
       k_banner + cant_write_new,
       new_file_kept,
       "DEMO.%01"},
      {"the new file's close failing",
       k_with_leftover,
       {"DEMO"},
       {fault_op::close, 1},
       1,
       k_leftover_out,
       k_banner + cant_write_new,
       new_file_kept,
       "DEMO.%01"},
      {"a close failing in a group from logs alone leaves it unfinished",
       log,
       {"DEMO"},
       {fault_op::close, 1},
       1,
       scan_analyze(3, 0) + extract_line(3),
       k_banner + "\nCan't write file (DEMO.%00)\n",
       with(log, {{"DEMO.%00", ish_range(d, 1, 40)}}),
       "DEMO.%00"},
      {"a flush failing in a group from logs alone",
       log,
       {"DEMO"},
       {fault_op::flush, 1},
       1,
       scan_analyze(3, 0) + extract_line(3),
       k_banner + "\nCan't write file (DEMO.%00)\n",
       with(log, {{"DEMO.%00", ish_range(d, 1, 40)}}),
       "DEMO.%00"},
      // The first group is finished before the second fails.
      {"a close failing in the second group",
       two_names,
       {"*"},
       {fault_op::close, 2},
       1,
       scan_analyze(6, 0) + extract_line(3) + "Extract to DEMO.ISH\n" +
           extract_line(3),
       k_banner + "\nCan't write file (DEMO.%00)\n",
       with(two_names, {{"DEMO.ISH", ish_range(d, 1, 40)},
                        {"DEMO.%00", ish_range(k_zip, 1, 40)}}),
       "DEMO.%00"},
      {"the temporary file cannot be created",
       log,
       {"DEMO"},
       {fault_op::create, 1},
       1,
       scan_analyze(3, 0),
       k_banner + "\nCan't create temporary file (DEMO.%00)\n",
       log},
      {"all hundred temporary names exist",
       no_temp_name,
       {"DEMO"},
       {},
       1,
       scan_analyze(3, 0),
       k_banner + "\nCan't create temporary file\n",
       no_temp_name},
      // The new file and its lines are safe, but it cannot be made sure that
      // its name is, so the leftover stays.
      {"the directory cannot be synced: nothing is deleted",
       k_with_leftover,
       {"DEMO"},
       {fault_op::fsync, k_dir_sync_covers_file_data ? 1 : 2},
       0,
       k_leftover_out + "Extract to DEMO.ISH\n",
       k_banner,
       with(k_with_leftover, {{"DEMO.ISH", ish_range(d, 1, 40)}})},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    check_run(c);
  }
  // Where the files have a sync of their own, its failure is a failed write.
  if (!k_dir_sync_covers_file_data) {
    // Here fsync 1 belongs to the new file and fsync 2 to the directory. A failure of the first
    // means the lines may not have reached the disk, so the run ends with status 1 and the
    // leftover stays.
    check_run({"the new file's fsync failing",
               k_with_leftover,
               {"DEMO"},
               {fault_op::fsync, 1},
               1,
               k_leftover_out,
               k_banner + cant_write_new,
               new_file_kept,
               "DEMO.%01"});
  }
}

TEST(extract_run,
     a_link_with_a_temporary_name_is_taken_and_not_written_through) {
  scratch s;
  const std::string log = log_of(k_demo, 4, 40);
  write_file(s.dir + "/DEMO.LOG", log);
  write_file(s.dir + "/TARGET.TXT", "precious\n");
  // The target is relative to the directory of the link, not to the one the test runs in.
  ASSERT_EQ(symlink("TARGET.TXT", (s.dir + "/DEMO.%00").c_str()), 0);
  run_result r = run_velkor(s.dir, {"DEMO"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, scan_analyze(3, 0) + extract_line(3) +
                       "Create temporary file (DEMO.%01)\n");
  EXPECT_EQ(r.err, k_banner);
  // DEMO.%00 is missing here although it still exists: read_dir_files does not list links. The
  // readlink below proves that it is there and unchanged.
  file_map expected = {{"DEMO.LOG", log},
                       {"TARGET.TXT", "precious\n"},
                       {"DEMO.%01", ish_range(k_demo, 4, 40)}};
  EXPECT_EQ(read_dir_files(s.dir), expected);
  // readlink writes no terminator, so the buffer is zeroed and its last byte is held back.
  char target[64] = {};
  ASSERT_GT(readlink((s.dir + "/DEMO.%00").c_str(), target, sizeof target - 1),
            0);
  EXPECT_STREQ(target, "TARGET.TXT");
}

// Makes a fresh directory the current one for in-process calls.
struct inside_scratch {
  // The functions under test are given names relative to the current directory, so the tests must
  // really enter this one. The current directory belongs to the whole process, so two of these
  // must not overlap unless they are nested.
  std::string dir = make_scratch_dir();
  std::string old;
  inside_scratch() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) old = cwd;
    // ASSERT cannot be used in a constructor, since it returns a value-less return; the failure is
    // recorded and the test goes on.
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
  }
  ~inside_scratch() {
    // A fault armed by one test would otherwise fail a call in a later one, or in the cleanup
    // below.
    reset_faults();
    // The directory is left before it is removed, so the process never stands in a deleted one.
    if (chdir(old.c_str()) != 0) ADD_FAILURE() << "cannot go back";
    remove_tree(dir);
  }
};

// temp is looked up in the current directory, so the caller needs an inside_scratch that is still
// alive.
std::string finish(const std::string& temp) {
  testing::internal::CaptureStdout();
  finish_ish_file(temp);
  return testing::internal::GetCapturedStdout();
}

TEST(finish_ish_file, renames_to_the_first_free_final_name) {
  inside_scratch here;
  write_file("DEMO.%00", "lines\n");
  EXPECT_EQ(finish("DEMO.%00"), "Extract to DEMO.ISH\n");
  EXPECT_EQ(read_dir_files("."), (file_map{{"DEMO.ISH", "lines\n"}}));

  // A directory takes a final name like a file.
  write_file("DEMO.%00", "more\n");
  // The directory makes I00 unusable without a message of its own, so the file becomes DEMO.I01.
  // It does not show in the listing below, which holds only files.
  ASSERT_EQ(mkdir("DEMO.I00", 0755), 0);
  EXPECT_EQ(finish("DEMO.%00"),
            "Already exist ish file DEMO.ISH\nExtract to DEMO.I01\n");
  EXPECT_EQ(read_dir_files("."),
            (file_map{{"DEMO.ISH", "lines\n"}, {"DEMO.I01", "more\n"}}));
}

TEST(finish_ish_file, a_failed_rename_leaves_the_temporary_file) {
  inside_scratch here;
  write_file("DEMO.%03", "lines\n");
  set_fault(fault_op::rename, 1);
  // The message is the same as for a rename that works, so only the directory listing tells the
  // outcome.
  EXPECT_EQ(finish("DEMO.%03"), "Extract to DEMO.ISH\n");
  EXPECT_EQ(read_dir_files("."), (file_map{{"DEMO.%03", "lines\n"}}));
}

TEST(finish_ish_file, the_final_rename_never_replaces_an_entry) {
  inside_scratch here;
  // The entry that may appear between the check and the rename.
  write_file("DEMO.%00", "new\n");
  write_file("DEMO.ISH", "other\n");
  // A dangling link: a test that follows links would take DEMO.I00 for free. The rename must
  // refuse it all the same, since the name is in use.
  ASSERT_EQ(symlink("nowhere", "DEMO.I00"), 0);
  EXPECT_FALSE(rename_no_replace("DEMO.%00", "DEMO.ISH"));
  EXPECT_FALSE(rename_no_replace("DEMO.%00", "DEMO.I00"));
  EXPECT_EQ(read_dir_files("."),
            (file_map{{"DEMO.%00", "new\n"}, {"DEMO.ISH", "other\n"}}));
  struct stat st {};
  // lstat looks at the link itself, where stat would fail because its target does not exist.
  EXPECT_EQ(lstat("DEMO.I00", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(rename_no_replace("DEMO.%00", "DEMO.I01"));
  EXPECT_EQ(read_dir_files(".").at("DEMO.I01"), "new\n");
}

// Announced names whose base names and final names are built without
// splitting copies: drives, directories of both slashes, double-byte
// characters with "\\" second bytes, no base name at all, and names at and
// past the short-string length.
const char* const k_announced_names[] = {"DEMO.LZH",
                                         "D:\\SUB\\DEMO.LZH",
                                         "d:DEMO",
                                         "a/b\\c.d.e",
                                         "DIR\\",
                                         ".LZH",
                                         "\x95\x5C.LZH",
                                         "SUB\\\x95\x5C\x95\x5C.LZH",
                                         "\x95/X.LZH",
                                         "ABCDEFGHIJK.LZH",
                                         "ABCDEFGHIJKL.LZH",
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ.LZH",
                                         "1:X.LZH",
                                         "AB\x95"};

// Makes, fills and finishes temporary files for name as the extraction
// does, the memo's way or the literal way; returns what was said and made.
std::string name_files(const char* name, bool literal, int files) {
  // One memo serves all the files of this name, so later lookups build on what earlier ones
  // recorded. That is where it could drift from the literal way.
  name_memo memo;
  std::string transcript;
  std::vector<std::string> made;
  if (!literal) begin_dir_index();
  testing::internal::CaptureStdout();
  // The files stay in place until the loop ends, so each round must find another number. With %01
  // and %02 taken, four rounds give %00, %03, %04 and %05.
  for (int k = 0; k < files; ++k) {
    std::string temp;
    const int found = literal ? literal_make_temp_name(name, &temp)
                              : make_temp_name(&memo, name, &temp);
    transcript += std::to_string(found) + " " + temp + "\n";
    output_file out;
    if (found == 0 || !create_output(&out, temp.c_str())) continue;
    // Each file contains its own temporary name, so the final listing shows which one received
    // which final name.
    write_output(&out, temp.data(), temp.size());
    close_output(&out);
    made.push_back(temp);
  }
  // Finishing starts after all are made. With ISH, I00 and I02 taken, the four files become I01,
  // I03, I04 and I05, in the order they were made.
  for (const std::string& temp : made) {
    if (literal) {
      literal_finish_ish_file(temp);
    } else {
      finish_ish_file(&memo, temp);
    }
  }
  // The console has a buffer of its own. It must be emptied before the capture ends, or the
  // messages would miss this transcript.
  flush_console();
  transcript += testing::internal::GetCapturedStdout();
  if (!literal) end_dir_index();
  return transcript;
}

TEST(naming, agrees_with_the_literal_naming_for_awkward_names) {
  for (const char* name : k_announced_names) {
    SCOPED_TRACE(std::string("announced \"") + name + "\"");
    std::string transcript[2];
    file_map files[2];
    const std::string base = dos_base_name(name);
    for (int literal = 0; literal < 2; ++literal) {
      // Each way gets a fresh directory with the same taken names, so the files made by one cannot
      // influence the other.
      inside_scratch here;
      // Taken names in the middle of the ranges, and the final name.
      for (const char* ext : {".%01", ".%02", ".ISH", ".I00", ".I02"}) {
        write_file(base + ext, "old\n");
      }
      transcript[literal] = name_files(name, literal == 1, 4);
      files[literal] = read_dir_files(".");
    }
    EXPECT_EQ(transcript[0], transcript[1]);
    EXPECT_EQ(files[0], files[1]);
  }
}

// Names asked for in turn from one buffer, whose text changes under the
// same address: each is made as the literal way makes it, whichever came
// just before, also when two announced names share one base.
TEST(naming, names_in_turn_from_one_buffer_agree_with_the_literal_naming) {
  // A.LZH, X\A.ARC and C:A.LZH all count within base A. With A.%01 and B.%00 taken, the first
  // turns give A.%00, A.%02, B.%01, A.%03, A.%04 and B.%02.
  const char* const k_turns[] = {"A.LZH",    "A.LZH",  "B.LZH", "A.LZH",
                                 "X\\A.ARC", "B.LZH",  "B.LZH", "C:A.LZH",
                                 "A.LZH",    "AB.LZH", "A.LZH", "B"};
  std::string transcript[2];
  file_map files[2];
  for (int literal = 0; literal < 2; ++literal) {
    inside_scratch here;
    write_file("A.%01", "old\n");
    write_file("B.%00", "old\n");
    name_memo memo;
    if (literal == 0) begin_dir_index();
    char buffer[16];
    for (const char* name : k_turns) {
      std::snprintf(buffer, sizeof buffer, "%s", name);
      std::string temp;
      const int found = literal == 1 ? literal_make_temp_name(buffer, &temp)
                                     : make_temp_name(&memo, buffer, &temp);
      transcript[literal] += std::to_string(found) + " " + temp + "\n";
      output_file out;
      if (found == 0 || !create_output(&out, temp.c_str())) continue;
      // The file is closed but not finished, so its number stays taken for the later turns.
      close_output(&out);
    }
    if (literal == 0) end_dir_index();
    files[literal] = read_dir_files(".");
  }
  EXPECT_EQ(transcript[0], transcript[1]);
  EXPECT_EQ(files[0], files[1]);
}

// Temporary paths with directories finish as the literal way finishes them:
// the final name keeps the directory part.
TEST(naming, a_temporary_path_with_a_directory_finishes_literally) {
  // In "sub.d/X" the only dot belongs to the directory, so an extension must be looked for after
  // the last slash. "sub/.%00" has nothing before its dot, and "sub/DEMO" has no extension to
  // replace.
  const char* const k_temps[] = {"sub/DEMO.%00", "sub/DEMO",   "sub/.%00",
                                 "sub/A.B.%00",  "./DEMO.%00", "sub.d/X"};
  for (const char* temp : k_temps) {
    SCOPED_TRACE(std::string("temp ") + temp);
    std::string said[2];
    file_map files[2];
    for (int literal = 0; literal < 2; ++literal) {
      inside_scratch here;
      ASSERT_EQ(mkdir("sub", 0755), 0);
      ASSERT_EQ(mkdir("sub.d", 0755), 0);
      write_file("sub/DEMO.ISH", "old\n");
      write_file(temp, "new\n");
      name_memo memo;
      testing::internal::CaptureStdout();
      if (literal == 1) {
        literal_finish_ish_file(temp);
      } else {
        finish_ish_file(&memo, temp);
      }
      flush_console();
      said[literal] = testing::internal::GetCapturedStdout();
      // The file should stay in its own directory, so the listings of all three are merged before
      // the two ways are compared.
      files[literal] = read_dir_files("sub");
      file_map more = read_dir_files("sub.d");
      files[literal].insert(more.begin(), more.end());
      more = read_dir_files(".");
      files[literal].insert(more.begin(), more.end());
    }
    EXPECT_EQ(said[0], said[1]);
    EXPECT_EQ(files[0], files[1]);
  }
}

// The memo's table against a map: many names, so that it grows, of every
// length around eight bytes, the empty one included; each name keeps its
// own record, empty when first asked for.
TEST(naming, the_memo_table_keeps_a_record_per_name) {
  name_table table;
  std::map<std::string, int> model;
  // The later rounds ask again for names stored before the table grew, so a record lost or mixed
  // up in growing shows there.
  for (int round = 0; round < 3; ++round) {
    // k and k + 350 end in the same number but differ in their count of letters, as 350 % 19 is 8.
    // With the empty name for k = 0 that makes 700 different names, of up to 21 characters.
    for (int k = 0; k < 700; ++k) {
      const std::string name =
          std::string(static_cast<std::size_t>(k % 19), 'A') +
          std::to_string(k % 350);
      known_name& known = known_of(&table, k == 0 ? std::string() : name);
      const std::string key = k == 0 ? std::string() : name;
      auto found = model.find(key);
      if (found == model.end()) {
        EXPECT_EQ(known.temp.lowest, 0) << key;
        EXPECT_FALSE(known.final.ish_taken) << key;
        found = model.emplace(key, 0).first;
      }
      ASSERT_EQ(known.temp.lowest, found->second) << key;
      // The two halves of a record get opposite values, so one written over the other is noticed.
      // By the third round each name holds 2 and -2 before the update.
      ASSERT_EQ(known.final.lowest, -found->second) << key;
      ++found->second;
      known.temp.lowest = found->second;
      known.final.lowest = -found->second;
    }
  }
  EXPECT_EQ(table.records.size(), model.size());
}

TEST(temporary_file, is_never_created_through_an_existing_entry) {
  inside_scratch here;
  write_file("TARGET.TXT", "precious\n");
  ASSERT_EQ(symlink("TARGET.TXT", "DEMO.%00"), 0);
  ASSERT_EQ(symlink("nowhere", "DEMO.%01"), 0);
  write_file("DEMO.%02", "old\n");
  // A link to a file, a dangling link and a plain file: creation must fail for each, since the
  // name itself exists.
  for (const char* name : {"DEMO.%00", "DEMO.%01", "DEMO.%02"}) {
    SCOPED_TRACE(name);
    output_file out;
    EXPECT_FALSE(create_output(&out, name));
  }
  EXPECT_EQ(read_dir_files("."),
            (file_map{{"TARGET.TXT", "precious\n"}, {"DEMO.%02", "old\n"}}));
  struct stat st {};
  // Creating through the dangling link would have made this file.
  EXPECT_NE(lstat("nowhere", &st), 0);
}

// Group numbers in whatever order the ring holds them: rising as grouping
// leaves them, falling, and a group split by others (also across the ring's
// end). Each gives what the literal pass gives, which walks the whole ring
// for every group.
TEST(extract_groups, any_order_of_group_numbers_gives_the_literal_result) {
  const std::vector<std::string> zip = k_zip;
  const std::vector<std::string> other = ish_file_lines("OTHER.ARC", 30);
  const file_map logs = {
      {"L1.LOG", log_of(k_demo, 1, 16) + ish_range(zip, 1, 40)},
      {"L2.LOG", log_of(k_demo, 17, 40) + ish_range(other, 5, 30)}};
  std::vector<fragment_values> grouped;
  {
    inside_scratch here;
    testing::internal::CaptureStdout();
    for (const auto& [name, text] : logs) {
      write_file(name, text);
      scan_file(name.c_str(), 1, nullptr);
    }
    sort_fragments();
    group_fragments();
    flush_console();
    testing::internal::GetCapturedStdout();
    // The values are copied out so that the ring can be rebuilt from them for each order and each
    // way. Their group numbers are 1 1 2 3.
    grouped = ring_values();
    clear_ring();
  }
  // The code below indexes up to element 3, so a wrong count has to stop the test here.
  ASSERT_EQ(grouped.size(), 4u);
  ASSERT_EQ(grouped[0].group, grouped[1].group);

  std::vector<std::vector<fragment_values>> rings = {grouped};
  std::vector<fragment_values> falling = grouped;
  // Gives 9 9 8 7: still adjacent within a group, but falling.
  for (fragment_values& v : falling) v.group = 10 - v.group;
  rings.push_back(falling);
  std::vector<fragment_values> split = grouped;
  std::swap(split[1], split[2]);  // 1 2 1 3
  rings.push_back(split);
  std::vector<fragment_values> across = grouped;
  std::swap(across[1], across[3]);  // 1 3 2 1
  rings.push_back(across);
  std::vector<fragment_values> far = grouped;
  // The ends of the 64-bit range leave no room for a step below or above, and rule out counting
  // from one group number to the next.
  far[2].group = std::numeric_limits<std::int64_t>::min();
  far[3].group = std::numeric_limits<std::int64_t>::max();
  rings.push_back(far);

  for (std::size_t r = 0; r < rings.size(); ++r) {
    SCOPED_TRACE("ring " + std::to_string(r));
    std::string said[2];
    file_map files[2];
    for (int literal = 0; literal < 2; ++literal) {
      inside_scratch here;
      // The fragments refer to the logs by relative name and position, so the same texts must lie
      // in each new directory before anything is extracted.
      for (const auto& [name, text] : logs) write_file(name, text);
      build_ring(rings[r]);
      testing::internal::CaptureStdout();
      if (literal == 1) {
        literal_extract_groups();
      } else {
        extract_groups();
      }
      flush_console();
      said[literal] = testing::internal::GetCapturedStdout();
      files[literal] = read_dir_files(".");
      // The ring is shared by the whole process, so it is emptied before the next way builds its
      // own.
      clear_ring();
    }
    EXPECT_EQ(said[0], said[1]);
    EXPECT_EQ(files[0], files[1]);
  }
}

}  // namespace
