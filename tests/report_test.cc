// velkor-report as its users run it: the real binary in a fresh directory,
// its output, its exit status, and a directory it leaves as it found it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/ish_text.h"
#include "support/velkor_run.h"

namespace {

// Owns the directory of one test and removes it on leaving the scope, also when an ASSERT returns
// early. A copy would hold the same path and remove the same tree, so keep it a plain local, one
// for each case of a loop.
struct scratch {
  std::string dir = make_scratch_dir();
  ~scratch() { remove_tree(dir); }
  void file(const std::string& name, const std::string& text) const {
    write_file(dir + "/" + name, text);
  }
  std::map<std::string, std::string> files() const {
    return read_dir_files(dir);
  }
};

// Every entry of dir with what a run could change of it: kind, bytes and
// modification time.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> shot;
  // The first pass takes names and bytes, the second appends to them what lstat tells.
  for (const auto& [name, bytes] : read_dir_files(dir)) shot[name] = bytes;
  for (auto& [name, text] : shot) {
    struct stat st {};
    // lstat looks at a link itself and not at its target. An entry that cannot be looked at keeps
    // its bytes alone.
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    // With the time down to nanoseconds, a file rewritten with the same bytes still shows as
    // changed.
    text += "|" + std::to_string(st.st_mode) + "|" +
            std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
  }
  return shot;
}

std::string stdout_results(const std::string& out) {
  // The lines after "Analyze" that are not an "Extract" line of dots.
  std::string results;
  std::size_t at = out.find("\nAnalyze");
  if (at == std::string::npos) return results;
  // From here on "at" stands on the newline before the line to be read next.
  at = out.find('\n', at + 1);
  while (at != std::string::npos && at + 1 < out.size()) {
    // For a last line without a newline "end" is npos: substr then stops at the end of the text,
    // and the loop ends.
    const std::size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + 1, end - at - 1);
    // "Extract" is 7 characters, so the search for something other than a dot starts at index 7.
    // "Extract...." is dropped, while "Extract to A.ISH" has a space there and is kept.
    if (line.rfind("Extract", 0) != 0 ||
        line.find_first_not_of('.', 7) != std::string::npos) {
      results += line + "\n";
    }
    at = end;
  }
  return results;
}

// The second number is one past the last byte: a file of 500 bytes that is all ish text reads
// "bytes 0-500".
std::string bytes_text(std::size_t from, std::size_t to) {
  return "bytes " + std::to_string(from) + "-" + std::to_string(to);
}

const std::vector<std::string> k_utf8 = {"LC_ALL=C.UTF-8"};

TEST(report, a_file_missing_its_tail) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 900);
  // Kept apart from the log because its size is the offset at which the ish text starts.
  const std::string before = menu_text(4);
  // With CR LF line ends the expected byte range holds only if the report counts both bytes of
  // each line end.
  const std::string ish = ish_range(lines, 1, 400, "\r\n");
  scratch s;
  s.file("JAN.LOG", before + ish + menu_text(2));
  run_result r = run_report(s.dir, {"JAN"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // The whole output is compared, so an extra line fails too. 400 of 900 lines are held, which
  // gives the 500 missing ones of the last line.
  EXPECT_EQ(r.out,
            "A.LZH: incomplete\n"
            "  lines 1-400 of 900; missing 401-900\n"
            "  lines 1-400 from JAN.LOG (log), " +
                bytes_text(before.size(), before.size() + ish.size()) +
                "\n"
                "  next run: writes A.%00 (temporary file)\n"
                "1 file: 0 complete, 1 incomplete; missing 500 lines\n");
}

// Each group lists the parts it lacks by itself: the one with part 1 lacks 2-3, the one with part
// 3 lacks 1-2, although the log holds both 1 and 3. Each also gets a temporary file of its own, A
// to each group: B.%00 and B.%01.
TEST(report, a_file_in_three_parts_without_its_second) {
  scratch s;
  std::string log = menu_text();
  for (int part : {1, 3}) {
    log += ish_range(ish_part_lines("B.LZH", part, 3, 60), 1, 60) + menu_text();
  }
  s.file("MAR.LOG", log);
  run_result r = run_report(s.dir, {"MAR"});
  EXPECT_EQ(r.status, 1);
  // Part 3 cannot follow part 1: two groups, each missing the others.
  EXPECT_NE(r.out.find("B.LZH: incomplete, 1 part of 3; missing parts 2-3\n"
                       "  part 1 of 3: lines 1-60 of 60\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("B.LZH: incomplete, 1 part of 3; missing parts 1-2\n"
                       "  part 3 of 3: lines 1-60 of 60\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("next run: writes B.%00 (temporary file)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("next run: writes B.%01 (temporary file)\n"),
            std::string::npos);
  run_result j = run_report(s.dir, {"--json", "MAR"});
  EXPECT_NE(j.out.find("\"missing_parts\": [2, 3]"), std::string::npos);
  EXPECT_NE(j.out.find("\"missing_parts\": [1, 2]"), std::string::npos);
}

TEST(report, gaps_inside_a_part) {
  struct gap_case {
    int resume;            // first line after the gap
    std::string expected;  // what the report says of it
  };
  // The first capture ends on the separator of line 96.
  const std::vector<gap_case> cases = {
      // Two lines lost: still one group, and complete by the run's test.
      {99, "C.LZH: complete\n  lines 1-96, 99-200 of 200; missing 97-98\n"},
      // Twenty lost: two groups.
      {117, "C.LZH: incomplete\n  lines 1-96 of 200; missing 97-200\n"},
      {117, "C.LZH: incomplete\n  lines 117-200 of 200; missing 1-116\n"},
  };
  std::vector<std::string> lines = ish_file_lines("C.LZH", 200);
  for (const gap_case& c : cases) {
    scratch s;
    s.file("APR.LOG", ish_range(lines, 1, 96) + menu_text() +
                          ish_range(lines, c.resume, 200));
    run_result r = run_report(s.dir, {"APR"});
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    // The status follows the word "complete" and not the list of missing lines: 0 for the gap of
    // two lines, though 97-98 are still reported missing.
    EXPECT_EQ(r.status, c.resume == 99 ? 0 : 1);
  }
}

TEST(report, leftovers_completed_by_a_log_are_finished_then_deleted) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 300);
  scratch s;
  s.file("A.%00", ish_range(lines, 1, 100));
  s.file("A.%01", ish_range(lines, 200, 300));
  s.file("MAY.LOG", menu_text() + ish_range(lines, 90, 210) + menu_text());
  run_result r = run_report(s.dir, {"MAY"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("A.LZH: complete\n"
                       "  lines 1-300 of 300\n"
                       "  lines 1-100 from A.%00 (leftover), " +
                       bytes_text(0, ish_range(lines, 1, 100).size()) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("from MAY.LOG (log)"), std::string::npos);
  EXPECT_NE(r.out.find("  next run: writes A.ISH\n"
                       "The next run deletes A.%00, A.%01.\n"
                       "1 file: 1 complete, 0 incomplete\n"),
            std::string::npos)
      << r.out;

  // The real run comes after the report, since it deletes the leftovers that the report has to
  // see. It must then do what the report foretold.
  run_result run = run_velkor(s.dir, {"MAY"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(stdout_results(run.out), "Extract to A.ISH\n");
  std::map<std::string, std::string> files = s.files();
  EXPECT_EQ(files.count("A.%00") + files.count("A.%01"), 0u);
  // Equal bytes show that the overlapping lines were written once. If A.ISH is absent, at() throws
  // and the test fails.
  EXPECT_EQ(files.at("A.ISH"), ish_range(lines, 1, 300));
}

TEST(report, names_taken_and_nothing_new) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 100);
  scratch s;
  s.file("JUN.LOG", menu_text() + ish_range(lines, 1, 100));
  s.file("A.ISH", "an older A");
  s.file("A.I00", "and another");
  // The option stands after the log name here, which must work as well as before it.
  run_result r = run_report(s.dir, {"JUN", "--json"});
  EXPECT_EQ(r.status, 0);
  // "result_lines" must hold the very lines the run prints for this file; the same two are
  // expected of velkor below.
  EXPECT_NE(r.out.find("\"writes\": \"A.I01\", \"ish_taken\": true,\n"
                       "    \"result_lines\": [\"Already exist ish file "
                       "A.ISH\", \"Extract to A.I01\"]"),
            std::string::npos)
      << r.out;
  run_result run = run_velkor(s.dir, {"JUN"});
  EXPECT_EQ(stdout_results(run.out),
            "Already exist ish file A.ISH\nExtract to A.I01\n");
}

TEST(report, says_which_final_names_are_taken) {
  struct taken_case {
    // The name in the ish header; the base of the names to be written is cut from it.
    std::string announced;
    int numbers_taken;  // NAME.I00 on, beside NAME.ISH
    // What follows "next run: " in the report.
    std::string said;
  };
  // With 3 numbers taken, I00 to I02, the next is I03. With 100 taken, I00 to I99, no two-digit
  // number is left and the file goes to a temporary name instead.
  const std::vector<taken_case> cases = {
      {"A.LZH", 3, "writes A.I03 (A.ISH is taken)"},
      {"A.LZH", 100, "writes A.%00 (A.ISH and all its .Inn names are taken)"},
      // A base name with ".%" in it is still a final name.
      {"B.%X.LZH", 0, "writes B.%X.I00 (B.%X.ISH is taken)"},
  };
  for (const taken_case& c : cases) {
    scratch s;
    // Cut at the last dot, so that "B.%X.LZH" gives "B.%X" and not "B".
    const std::string base = c.announced.substr(0, c.announced.rfind('.'));
    s.file("LOG.LOG", ish_range(ish_file_lines(c.announced, 40), 1, 40));
    s.file(base + ".ISH", "taken");
    for (int n = 0; n < c.numbers_taken; ++n) {
      // Numbers have two digits: 7 gives ".I07" and 42 gives ".I42".
      s.file(base + ".I" + (n < 10 ? "0" : "") + std::to_string(n), "taken");
    }
    run_result r = run_report(s.dir, {"LOG"});
    EXPECT_NE(r.out.find("  next run: " + c.said + "\n"), std::string::npos)
        << r.out;
  }
}

TEST(report, what_a_leftover_holds_already_is_nothing_new) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 100);
  scratch s;
  s.file("JUN.LOG", menu_text() + ish_range(lines, 1, 60));
  ASSERT_EQ(run_velkor(s.dir, {"JUN"}).status, 0);
  run_result again = run_report(s.dir, {"JUN"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("  lines 1-60 from A.%00 (leftover)"),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("  next run: nothing (no new ish file)\n"),
            std::string::npos)
      << again.out;
  // 16 is the length of "No new ish file" with its newline, so this compares the last line of the
  // output.
  EXPECT_EQ(again.out.substr(again.out.size() - 16), "No new ish file\n");
  run_result j = run_report(s.dir, {"--json", "JUN"});
  EXPECT_NE(j.out.find("\"nothing_new\": true"), std::string::npos);
  EXPECT_NE(j.out.find("\"writes\": null"), std::string::npos);
  EXPECT_NE(j.out.find("\"deletes\": []"), std::string::npos);
  // Run last, to show that velkor closes with the same words as the report did.
  run_result run = run_velkor(s.dir, {"JUN"});
  EXPECT_EQ(run.out.substr(run.out.size() - 16), "No new ish file\n");
}

TEST(report, a_shift_jis_name_is_shown_converted) {
  // The second bytes 51 and 5B are also the ASCII characters "Q" and "[", so code that looks at
  // single bytes could take the latter for the bracket of an ish header.
  const std::string name = "\x83\x51\x81\x5B\x83\x80.LZH";  // "ゲーム.LZH"
  std::vector<std::string> lines = ish_file_lines(name, 50);
  scratch s;
  s.file("JUL.LOG", ish_range(lines, 1, 50));
  run_result r = run_report(s.dir, {"JUL"}, k_utf8);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.LZH: complete");
  run_result j = run_report(s.dir, {"--json", "JUL"}, k_utf8);
  // The converted name is for reading; "name_hex" keeps the exact bytes, the ".LZH" as 2E4C5A48
  // included.
  EXPECT_NE(
      j.out.find("\"name\": \"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.LZH\", "
                 "\"name_hex\": \"8351815B83802E4C5A48\""),
      std::string::npos)
      << j.out;
  // The file it writes is named by the bytes, which are not UTF-8.
  EXPECT_NE(j.out.find("\"writes\": \"\\udc83Q\\udc81[\\udc83\\udc80.ISH\""),
            std::string::npos)
      << j.out;
}

// The directory is set up so that a real run would have something to change: the log completes the
// leftover A.%00, and A.ISH is taken. The report must only tell of it.
TEST(report, the_directory_is_left_as_it_was) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 300);
  scratch s;
  s.file("A.%00", ish_range(lines, 1, 100));
  s.file("B.%00", ish_range(ish_file_lines("B.LZH", 80), 1, 30));
  s.file("AUG.LOG", menu_text() + ish_range(lines, 90, 300));
  s.file("A.ISH", "taken");
  // Taken after the last file is written and before the first report; it is compared again after
  // each set of arguments, so a failure comes right after the call that caused it.
  const auto before = snapshot(s.dir);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"AUG"}, {"--json", "AUG"}, {}, {"*"}, {"-C", ".", "AUG"}}) {
    run_result r = run_report(s.dir, args);
    // 0 and 1 are both good here. The check is that the arguments were not refused with 2, as a
    // refused report would leave the directory alone for the wrong reason.
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_EQ(snapshot(s.dir), before);
  }
}

// Without a log the next run writes nothing, yet the status is 0, because the two leftovers make
// the file complete. JAN.LOG holds all 300 lines and would appear as a source if it were read.
TEST(report, the_leftovers_alone_without_a_log) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 300);
  scratch s;
  s.file("A.%00", ish_range(lines, 1, 100));
  s.file("A.%01", ish_range(lines, 101, 300));
  s.file("JAN.LOG", ish_range(lines, 1, 300));  // not read without LOG
  run_result r = run_report(s.dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "A.LZH: complete\n"
            "  lines 1-300 of 300\n"
            "  lines 1-100 from A.%00 (leftover), " +
                bytes_text(0, ish_range(lines, 1, 100).size()) +
                "\n"
                "  lines 101-300 from A.%01 (leftover), " +
                bytes_text(0, ish_range(lines, 101, 300).size()) +
                "\n"
                "  next run: nothing (no log given)\n"
                "1 file: 1 complete, 0 incomplete\n");
}

TEST(report, refusals_end_with_status_2_and_a_named_file) {
  struct refusal {
    std::vector<std::string> args;
    // Only the start is compared; the rest of the message is left open.
    std::string err;  // the start of standard error's one line
  };
  const std::vector<refusal> cases = {
      {{"--bogus"}, "velkor-report: unrecognized option '--bogus'"},
      {{"-x"}, "velkor-report: invalid option -- 'x'"},
      {{"--json=yes"}, "velkor-report: option '--json' doesn't allow"},
      {{"-C"}, "velkor-report: option requires an argument -- 'C'"},
      {{"--directory"}, "velkor-report: option '--directory' requires"},
      {{"-C", "nowhere", "JAN"}, "velkor-report: nowhere: No such file"},
      {{"NOPE"}, "velkor-report: NOPE.LOG: no file matches"},
      {{"SUB"}, "velkor-report: SUB.LOG: its first match, SUB.LOG, is not"},
      {{"GONE"}, "velkor-report: GONE.LOG: No such file or directory"},
  };
  scratch s;
  // JAN.LOG exists, so in the "nowhere" case it is the directory that fails and not the log.
  s.file("JAN.LOG", menu_text());
  // SUB.LOG and GONE.LOG are both found by name but cannot be read as logs: one is a directory,
  // the other a link to nothing. NOPE.LOG has no entry at all and gets a different message.
  ASSERT_EQ(mkdir((s.dir + "/SUB.LOG").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nothing-here", (s.dir + "/GONE.LOG").c_str()), 0);
  for (const refusal& c : cases) {
    run_result r = run_report(s.dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    // The first newline is also the last character, so there is exactly one line. An empty text
    // would pass this, with npos on both sides, but not the check before it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(report, help_version_and_the_forms_of_arguments) {
  scratch s;
  ASSERT_EQ(mkdir((s.dir + "/logs").c_str(), 0755), 0);
  std::vector<std::string> lines = ish_file_lines("A.LZH", 40);
  // The leading "-" makes the name look like an option unless "--" or a directory comes before it.
  s.file("logs/-JAN.LOG", ish_range(lines, 1, 40));
  run_result help = run_report(s.dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: velkor-report [OPTION]... [LOG]...\n", 0),
            0u);
  // "--vers" is a shortened "--version", as "--dir" below is of "--directory".
  run_result version = run_report(s.dir, {"--vers"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("velkor-report (VELKOR) 1.", 0), 0u);

  // Options anywhere, "--" ends them, an absolute path is a file.
  const std::string whole = "A.LZH: complete\n";
  // The forms differ in how the one log is reached: with and without ".LOG", by a path, by a
  // pattern, and by an absolute pattern that needs neither "-C" nor "--".
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"-C", "logs", "--", "-JAN"},
           {"--directory=logs", "--", "-JAN.LOG"},
           {"--", "logs/-JAN"},
           {"--dir", "logs", "--", "*"},
           {s.dir + "/logs/-*"}}) {
    run_result r = run_report(s.dir, args);
    EXPECT_EQ(r.status, 0) << args[0] << r.err;
    EXPECT_EQ(r.out.substr(0, whole.size()), whole) << args[0];
  }
}

// What the report writes with standard output on a terminal, in the
// environment's locale env_word ("LC_ALL=..."); line ends as it wrote them.
std::string report_on_terminal(const std::string& dir, const char* arg,
                               const char* env_word) {
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test itself. If no
  // terminal can be had, the text returned is empty and the searches of the callers fail.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  // Copied at once, as ptsname may return a static buffer.
  const std::string slave_name = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves the session of the test before it opens the slave side, which may then
    // become its own controlling terminal.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    // Failures leave by _exit, so that the child never returns into the test framework or flushes
    // buffers copied from the parent.
    if (slave < 0) _exit(124);
    // Only standard output goes to the terminal; standard error stays that of the test.
    dup2(slave, 1);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(125);
    // putenv keeps the pointer and not a copy, so env_word must live until execl, which passes the
    // environment on.
    putenv(const_cast<char*>(env_word));
    execl(VELKOR_REPORT_BINARY, VELKOR_REPORT_BINARY, arg,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // 20 seconds is the limit for each wait, not for the whole report; output that keeps coming
    // starts it anew.
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    seen.append(buf, static_cast<std::size_t>(n));
  }
  // Closed before waiting, so that a child still writing after a timeout gets an error and does
  // not block on a terminal nobody reads.
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string text;
  for (char c : seen) {
    // The terminal turns each "\n" into "\r\n" on output; this undoes it.
    if (c != '\r') text += c;
  }
  return text;
}

TEST(report, a_terminal_gets_a_bar_of_the_lines_held) {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 400);
  scratch s;
  s.file("SEP.LOG",
         ish_range(lines, 1, 96) + menu_text() + ish_range(lines, 99, 200));
  // 400 lines in 40 cells of 10: lines 1-200 but 97-98 held.
  const std::string full = "\u2588", some = "\u2592", none = "\u2591";
  std::string blocks = "  [";
  for (int i = 0; i < 40; ++i)
    blocks += i < 9 || (i > 9 && i < 20) ? full : i == 9 ? some : none;
  std::string ascii = "  [";
  for (int i = 0; i < 40; ++i)
    ascii += i < 9 || (i > 9 && i < 20) ? "#" : i == 9 ? "+" : ".";
  const std::string utf8 = report_on_terminal(s.dir, "SEP", "LC_ALL=C.UTF-8");
  EXPECT_NE(utf8.find("missing 97-98, 201-400\n" + blocks + "]\n"),
            std::string::npos)
      << utf8;
  const std::string plain = report_on_terminal(s.dir, "SEP", "LC_ALL=C");
  EXPECT_NE(plain.find("missing 97-98, 201-400\n" + ascii + "]\n"),
            std::string::npos)
      << plain;
  // And none on a pipe.
  EXPECT_EQ(run_report(s.dir, {"SEP"}).out.find("  ["), std::string::npos);
}

TEST(report, line_and_part_numbers_at_their_limits) {
  const std::string data(78, 'Q');
  scratch s;
  // H ends on the highest line number an int of 32 bits holds, so sums and counts near it must not
  // overflow. P has the lowest such number after the slash, and the report is still to say "of 2".
  s.file("EDGE.LOG", "<<< H.LZH ( x ) [ 1 ]\n" + data + "\n" + data + "\n" +
                         data + "\n--- H.LZH (2147483647/2147483647) ---\n" +
                         "<<< P.LZH part 1/32767 ( x ) [ 1 ]\n" + data +
                         "\n--- P.LZH part 1/32767 (2/-2147483648) ---\n");
  run_result r = run_report(s.dir, {"EDGE"});
  EXPECT_EQ(r.status, 1);
  // Five lines are held, 2147483643 to 2147483647, and 2147483642 are missing, which adds up to
  // the total.
  EXPECT_NE(r.out.find("H.LZH: incomplete\n"
                       "  lines 2147483643-2147483647 of 2147483647; "
                       "missing 1-2147483642\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("P.LZH: incomplete, 1 part of 32767; missing parts "
                       "2-32767\n"
                       "  part 1 of 32767: lines 1-2 of 2\n"),
            std::string::npos)
      << r.out;
  // The sums keep parts and lines apart: the 32766 parts come from P, the 2147483642 lines from H.
  EXPECT_NE(r.out.find("missing 32766 parts and 2147483642 lines\n"),
            std::string::npos);
  const std::string bars = report_on_terminal(s.dir, "EDGE", "LC_ALL=C");
  // One cell stands for some 53 million lines. The five held ones still mark the last cell as
  // partly filled and are not rounded away.
  EXPECT_NE(bars.find("  [" + std::string(39, '.') + "+]\n"), std::string::npos)
      << bars;
}

TEST(report, waits_while_a_run_holds_the_directory) {
  scratch s;
  s.file("JAN.LOG", ish_range(ish_file_lines("A.LZH", 40), 1, 40));
  // A flock belongs to the open file, which a forked child shares. Without O_CLOEXEC the report
  // would inherit the descriptor and keep the lock alive itself, and the close below would not
  // release it.
  int held = open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    if (chdir(s.dir.c_str()) != 0) _exit(125);
    execl(VELKOR_REPORT_BINARY, VELKOR_REPORT_BINARY, "JAN",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Time enough for a report that does not wait to finish and be noticed. One that waits is still
  // running, for which waitpid with WNOHANG gives 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the report did not wait";
  // The last descriptor of the lock goes here, which releases it and lets the report go on.
  close(held);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Status 0 says that the report, once let in, read the log and found all 40 lines.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
