// Temporary names and the copying of one fragment into an output file.

#include "extract/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/fragment.h"
#include "extract/temp_name.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "support/literal_copy.h"
#include "support/temp_dir.h"
#include "support/wide_ways.h"

namespace {

// A data line: 79 bytes without blanks, then a newline.
std::string data(char c) { return std::string(79, c) + "\n"; }

// The copy keeps this line and counts it against the line numbers like a data line, but prints no
// dot for it.
const std::string k_header = "<<< DEMO.LZH ( test ) [ 1200 bytes ]\n";
// An other line: it is passed over, uses up no line number and is not written, yet its bytes still
// shift the positions of what follows.
const std::string k_menu = "Main menu: (R)ead (D)ownload (G)oodbye\n";

// Line n of a separator series. Besides being copied, it makes copy_fragment print one dot, which
// is what the marks of the cases count.
std::string sep(int n, int total) {
  return "--- DEMO.LZH (" + std::to_string(n) + "/" + std::to_string(total) +
         ") ---\n";
}

// Fragment positions are signed 64-bit byte offsets, so sizes are converted before they are used
// as end positions.
std::int64_t size_of(const std::string& text) {
  return static_cast<std::int64_t>(text.size());
}

// One fragment of one input. The positions are byte offsets into input. The line numbers bound how
// many ish lines are copied, last_line - first_line + 1, and need not match the place in the text:
// 7 and 8 simply copy two lines.
struct copy_case {
  const char* what;
  std::string input;
  std::int64_t start_pos;
  std::int64_t end_pos;
  std::int32_t first_line;
  std::int32_t last_line;
  // 1 when the copy stopped at its last line number or its end position, 0 when it failed, which
  // includes an input that ends too early. Text copied before the failure is still expected in
  // written.
  int result;
  std::string written;  // the output file afterwards
  std::string marks;    // standard output
};

// The result starts as -1, which no case expects, so a copy that never ran cannot pass for one
// that succeeded or failed.
struct copy_outcome {
  int result = -1;
  std::string written;
  std::string marks;
};

class copy_fragment_test : public temp_dir_test {
 protected:
  // Faults are set outside the fixture object, so one that a test leaves armed has to be cleared
  // here or it could reach the tests that follow.
  void TearDown() override {
    reset_faults();
    temp_dir_test::TearDown();
  }

  // Copies the fragment described by c from a file holding c.input.
  copy_outcome copy(const copy_case& c) {
    write_file("IN.LOG", c.input);
    fragment f{};
    f.fr_start_pos = c.start_pos;
    f.fr_end_pos = c.end_pos;
    f.fr_first_line = c.first_line;
    f.fr_last_line = c.last_line;
    // No case varies the fields from here on; random_fragment gives them the same values.
    f.fr_total_lines = c.last_line;
    f.fr_part = -1;
    f.fr_part_count = -1;
    f.fr_is_new = 1;
    copy_outcome outcome;
    input_file in;
    output_file out;
    if (!open_input(&in, "IN.LOG") || !create_output(&out, "OUT.%00")) {
      ADD_FAILURE() << "cannot open the files";
      return outcome;
    }
    // Captured around the copy alone, so that marks holds what copy_fragment prints and nothing
    // from opening or closing.
    testing::internal::CaptureStdout();
    outcome.result = copy_fragment(&out, &in, &f);
    outcome.marks = testing::internal::GetCapturedStdout();
    close_input(&in);
    // The output is buffered, so it must be closed before the file is read back. The close has to
    // succeed even after a copy that failed, because a fault is set for one call only.
    EXPECT_TRUE(close_output(&out));
    outcome.written = read_file("OUT.%00");
    // create_output refuses a name that exists, so the file has to go before the next case can use
    // the same name.
    unlink("OUT.%00");
    return outcome;
  }
};

// A data line takes 80 bytes with its newline, so k * 80 is the offset at which line k + 1 of a
// run begins. The expected texts are cut from the inputs by that arithmetic.
TEST_F(copy_fragment_test, copies_one_ish_line_per_line_number) {
  // Header, data, separator, data, separator: five ish lines for line numbers 1 to 5, with a dot
  // for each of the two separators.
  const std::string two_seps =
      k_header + data('A') + sep(3, 5) + data('B') + sep(5, 5);
  // The menu line begins at the end position used with this input. It is not an ish line, so
  // copying goes on to the B line and stops there, leaving out the C line.
  const std::string stop_input =
      k_header + data('A') + k_menu + data('B') + data('C');
  // The first, third and fifth lines are copied and use up line numbers 1 to 3. The separator
  // among them gives the single dot.
  const std::string banners =
      "=== <part 1/3> [ 40 lines] ===\n"  // a banner for the copy set
      "=== <part 0/3> [ 5 x] ===\n"       // not one for the copy set
      "--- DEMO.LZH part 1/3 (2/40) ---\n"
      "<<< see below\n"
      "<<< DEMO.LZH part 1/3 ( t ) [ 5 x ]\n";
  // Runs of data lines, enough of them to be seen in place.
  std::string run;
  // A different letter for each line, A to T, so that a lost, repeated or misplaced line changes
  // the text.
  for (int i = 0; i < 20; ++i) run += data(static_cast<char>('A' + i));
  std::string mixed_ends;
  std::string mixed_written;
  // Each line takes 80 bytes in the input: 78 characters and CR LF, or 79 and a single end byte.
  // The written text differs in length, as the first kind gives 79 bytes with its newline and the
  // others 80.
  for (int i = 0; i < 20; ++i) {
    const std::string text(i % 3 == 0 ? 78 : 79, static_cast<char>('a' + i));
    mixed_ends += text + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    mixed_written += text + "\n";
  }
  std::string long_run;
  std::string long_written;
  // Here the input lines differ in size: i = 0 takes 78 + 2 = 80 bytes, i = 2 takes 79 + 2 = 81
  // and i = 5 takes 78 + 1 = 79. The expected output is 200 * 79 + 800 * 80 = 79800 bytes.
  for (int i = 0; i < 1000; ++i) {
    const std::string text(i % 5 == 0 ? 78 : 79,
                           static_cast<char>('0' + i % 10));
    long_run += text + (i % 2 == 0 ? "\r\n" : "\n");
    long_written += text + "\n";
  }
  std::vector<copy_case> cases = {
      {"a run stops after the line that begins at the end position", run, 0,
       5 * 80, 1, 100, 1, run.substr(0, 6 * 80), ""},
      {"an end position inside a data line stops nothing", run, 0, 5 * 80 + 1,
       1, 10, 1, run.substr(0, 10 * 80), ""},
      {"an end position before the start stops nothing", k_menu + run,
       size_of(k_menu), 3, 1, 12, 1, run.substr(0, 12 * 80), ""},
      {"a run ends at a separator, which writes a dot",
       run.substr(0, 8 * 80) + sep(9, 20) + run, 0, 99999, 1, 15, 1,
       run.substr(0, 8 * 80) + sep(9, 20) + run.substr(0, 6 * 80), "."},
      {"an end position at an other line stops after the ish line after it",
       run.substr(0, 3 * 80) + k_menu + run, 0, 3 * 80, 1, 100, 1,
       run.substr(0, 3 * 80) + run.substr(0, 80), ""},
      {"an end position at an ish line after an other line stops nothing",
       run.substr(0, 3 * 80) + k_menu + run, 0, 3 * 80 + size_of(k_menu), 1, 6,
       1, run.substr(0, 3 * 80) + run.substr(0, 3 * 80), ""},
      {"other lines before a separator in a run",
       run.substr(0, 2 * 80) + k_menu + k_menu + sep(3, 5) + run, 0, 99999, 1,
       5, 1, run.substr(0, 2 * 80) + sep(3, 5) + run.substr(0, 2 * 80), "."},
      {"runs over CR, LF and CR LF line ends", mixed_ends + k_menu, 0,
       size_of(mixed_ends), 1, 20, 1, mixed_written, ""},
      {"a run longer than the output's buffer", long_run, 0, size_of(long_run),
       1, 1000, 1, long_written, ""},
      {"last line below the first writes nothing", k_header + data('A'), 0,
       size_of(k_header + data('A')), 5, 4, 1, "", ""},
      {"a menu line between data lines is passed over, not counted",
       data('A') + k_menu + data('B') + data('C'), 0,
       size_of(data('A') + k_menu + data('B') + data('C')), 1, 3, 1,
       data('A') + data('B') + data('C'), ""},
      {"each separator line copied writes a dot", two_seps, 0,
       size_of(two_seps), 1, 5, 1, two_seps, ".."},
      {"CR, LF and CR LF line ends are written as newlines",
       std::string(79, 'X') + "\r" + std::string(79, 'Y') + "\n" +
           std::string(79, 'Z') + "\r\n",
       0, 240, 1, 3, 1, data('X') + data('Y') + data('Z'), ""},
      {"Ctrl-Z inside a line is not written",
       std::string(30, 'Q') + "\x1a" + std::string(49, 'Q') + "\n\x1a", 0, 81,
       1, 1, 1, data('Q'), ""},
      {"the input ending before the last line number fails",
       data('A') + data('B'), 0, 160, 1, 3, 0, data('A') + data('B'), ""},
      {"a last line without a line end is never read",
       data('A') + std::string(79, 'B'), 0, 159, 1, 2, 0, data('A'), ""},
      {"the position noted before a line equal to the end stops after it",
       stop_input, 0, size_of(k_header + data('A')), 1, 10, 1,
       k_header + data('A') + data('B'), ""},
      {"an end position at the start copies the first ish line only",
       k_menu + data('A') + data('B'), 0, 0, 1, 2, 1, data('A'), ""},
      {"copying starts at the start position",
       k_menu + data('A') + data('B') + data('C'), size_of(k_menu + data('A')),
       999, 7, 8, 1, data('B') + data('C'), ""},
      {"banners, labelled separators and labelled headers by the copy set",
       banners, 0, size_of(banners), 1, 3, 1,
       "=== <part 1/3> [ 40 lines] ===\n"
       "--- DEMO.LZH part 1/3 (2/40) ---\n"
       "<<< DEMO.LZH part 1/3 ( t ) [ 5 x ]\n",
       "."},
      {"a long line's last piece can be a data line",
       std::string(254, 'P') + std::string(79, 'R') + "\n", 0, 334, 1, 1, 1,
       data('R'), ""},
      {"a NUL ends the text that is written",
       std::string(79, 'N') + std::string(1, '\0') + "tail\n", 0, 85, 1, 1, 1,
       std::string(79, 'N'), ""},
  };
  // The last line a data line near the end of the first read, which asks
  // for the fragment's bytes and a line's worth more.
  std::string long_file;
  for (int i = 0; i < 300; ++i)
    long_file += data(static_cast<char>('A' + i % 26));
  // These fragments are 7600 to 8400 bytes long and end by line number. Their end position is the
  // start of the line after the last one, and the file goes on well beyond it.
  for (int lines = 95; lines <= 105; ++lines) {
    cases.push_back({"a last data line around the end of what is read",
                     long_file, 0, lines * 80, 1, lines, 1,
                     long_file.substr(0, static_cast<std::size_t>(lines) * 80),
                     ""});
  }
  // The whole table runs once for each way. The guard lives for one turn of this loop, so its
  // setting covers all cases of that turn.
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (const copy_case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (wide ? ", wide" : ""));
      copy_outcome got = copy(c);
      EXPECT_EQ(got.result, c.result);
      EXPECT_EQ(got.written, c.written);
      EXPECT_EQ(got.marks, c.marks);
    }
  }
}

TEST_F(copy_fragment_test, a_failed_file_operation_fails_the_copy) {
  // 1200 lines make 96000 bytes. The copy must have to write before it returns, or a failing write
  // would first show at the close and copy_fragment could not report it.
  std::string big;
  for (int i = 0; i < 1200; ++i) big += data('A');
  const copy_case whole{"", big, 0, size_of(big), 1, 1200, 1, big, ""};
  // Without a fault the same copy succeeds, so a 0 below comes from the fault and not from the
  // input.
  ASSERT_EQ(copy(whole).result, 1);

  struct failure {
    const char* what;
    fault_op op;
  };
  const failure failures[] = {
      {"positioning the input", fault_op::seek},
      {"querying the position", fault_op::tell},
      {"reading the input", fault_op::read},
      {"writing the output", fault_op::write},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.what);
    // Clears the fault of the turn before, so that a single operation fails in each copy; the 1
    // picks its first call.
    reset_faults();
    set_fault(f.op, 1);
    copy_outcome got = copy(whole);
    EXPECT_EQ(got.result, 0);
    // Just the length is compared, since how much reached the file before the fault depends on
    // buffering.
    EXPECT_LT(got.written.size(), big.size());
  }
}

// A log in which runs of data lines meet everything that ends or cuts a
// run, and where its lines begin.
struct mixed_log {
  std::string text;
  // Byte offset of each generated line in text, in rising order; random_fragment takes start and
  // end positions from it.
  std::vector<std::int64_t> starts;
};

// Runs of data lines of both sizes and every line end, between separators,
// headers, banners, menu lines, lines that nearly are data lines, data lines
// with Ctrl-Z bytes put in, and lines with a blank, a Ctrl-Z or a NUL in
// place of a byte.
mixed_log make_mixed_log(std::mt19937* rng, std::size_t bytes) {
  static const char* const k_ends[] = {"\n", "\r\n", "\r"};
  // Gives characters from 0x21 to 0x7C, so no blank and no control byte. A '~' (0x7E) can come in
  // only by the replacement below.
  auto printable = [rng](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      text.push_back(static_cast<char>(0x21 + (*rng)() % 0x5C));
    }
    return text;
  };
  mixed_log log;
  int number = 1;
  while (log.text.size() < bytes) {
    std::string line;
    // Out of 100 lines about 80 are data lines, 6 separators, 2 headers, 1 a banner, 4 of random
    // length, 3 data lines with Ctrl-Z put in and 4 spoiled by one byte.
    const auto pick = (*rng)() % 100;
    if (pick < 80) {
      line = printable((*rng)() % 4 == 0 ? 78 : 79);
      // First bytes that a data line may or may not begin with.
      const auto first = (*rng)() % 40;
      // Four of the forty values change the beginning, about one data line in ten. The
      // replacements keep the length, so the first bytes alone decide how the line is taken.
      if (first == 0) line.replace(0, 3, "---");
      if (first == 1) line.replace(0, 2, "==");
      if (first == 2) line[0] = static_cast<char>(0xA1);
      if (first == 3) line[0] = '~';
    } else if (pick < 86) {
      line = "--- DEMO.LZH (" + std::to_string(number++) + "/900) ---";
    } else if (pick < 88) {
      line = "<<< DEMO.LZH ( test ) [ 1200 bytes ]";
    } else if (pick < 89) {
      line = "=== <part 1/3> [ 40 lines] ===";
    } else if (pick < 93) {
      // From 0 to 299 characters. An empty line that ends in LF after a line that ended in CR
      // joins with it into one CR LF, so a noted start can lie between the two bytes.
      line = printable((*rng)() % 300);
    } else if (pick < 96) {
      // A data line with one or two Ctrl-Z bytes put in anywhere, which
      // the reader drops.
      line = printable((*rng)() % 4 == 0 ? 78 : 79);
      for (auto n = 1 + (*rng)() % 2; n != 0; --n) {
        // The + 1 lets the byte also go behind the last character, right before the line end.
        line.insert((*rng)() % (line.size() + 1), 1, '\x1a');
      }
    } else {
      line = printable(77 + (*rng)() % 4);
      static const char k_inside[] = {' ', '\x1a', '\0', '\t'};
      line[(*rng)() % line.size()] = k_inside[(*rng)() % 4];
    }
    log.starts.push_back(static_cast<std::int64_t>(log.text.size()));
    log.text += line + k_ends[(*rng)() % 3];
  }
  return log;
}

// A fragment of the log: from a line start or any byte, of any count of
// line numbers, with an end position at a line start soon after, next to
// one, anywhere, or nowhere in the file.
fragment random_fragment(std::mt19937* rng, const mixed_log& log) {
  // Kept even when the start position is drawn from any byte, because the end position is chosen
  // relative to this line.
  const std::size_t line = (*rng)() % log.starts.size();
  fragment f{};
  f.fr_start_pos = (*rng)() % 8 == 0
                       ? static_cast<std::int64_t>((*rng)() % log.text.size())
                       : log.starts[line];
  // From -10 to 989, so zero and negative line numbers occur as well.
  f.fr_first_line = static_cast<std::int32_t>((*rng)() % 1000) - 10;
  const auto count_kind = (*rng)() % 10;
  // One in ten has its last line below the first and copies nothing. One in ten has the largest
  // 32-bit number, so the end position or the end of the input must stop it, and a line counter
  // may not step past that value. The rest ask for 1 to 400 lines.
  f.fr_last_line =
      count_kind == 0 ? f.fr_first_line - 1
      : count_kind == 1
          ? std::numeric_limits<std::int32_t>::max()
          : f.fr_first_line + static_cast<std::int32_t>((*rng)() % 400);
  const std::size_t later =
      std::min(log.starts.size() - 1, line + (*rng)() % 400);
  switch ((*rng)() % 6) {
    case 0:
    case 1:
      f.fr_end_pos = log.starts[later];
      break;
    case 2:
      f.fr_end_pos = log.starts[later] + ((*rng)() % 2 == 0 ? 1 : -1);
      break;
    case 3:
      f.fr_end_pos = f.fr_start_pos;
      break;
    case 4:
      f.fr_end_pos = static_cast<std::int64_t>((*rng)() % log.text.size());
      break;
    default:
      // Neither -1 nor 80 bytes past the end is a position at which a line begins, so these
      // fragments end by line count or by running out of input.
      f.fr_end_pos = (*rng)() % 2 == 0
                         ? -1
                         : static_cast<std::int64_t>(log.text.size()) + 80;
  }
  f.fr_total_lines = f.fr_last_line;
  f.fr_part = -1;
  f.fr_part_count = -1;
  f.fr_is_new = 1;
  return f;
}

class copy_compare_test : public temp_dir_test {};

// Fragment after fragment into one output file, as a group is written: the
// output's buffer fills at every place in a line, and the input is moved
// inside and beyond what it holds.
TEST_F(copy_compare_test, copies_what_the_literal_copy_writes) {
  for (const bool wide : wide_ways()) {
    const wide_way way(wide);
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " wide " << wide);
      std::mt19937 rng(seed);
      // The small log has roughly 250 lines, so many fragments of up to 400 lines run into its
      // end; the large one leaves room for long copies and far moves.
      const mixed_log log =
          make_mixed_log(&rng, seed % 2 == 0 ? 20000 : 400000);
      write_file("IN.LOG", log.text);
      // The literal copy reads through a stream of its own, so the two readers cannot move each
      // other's position.
      std::FILE* literal_in = std::fopen("IN.LOG", "rb");
      ASSERT_NE(literal_in, nullptr);
      input_file in;
      output_file out;
      ASSERT_TRUE(open_input(&in, "IN.LOG"));
      ASSERT_TRUE(create_output(&out, "OUT.%00"));
      std::string want;
      std::string want_marks;
      std::vector<int> want_results;
      std::vector<int> got_results;
      std::vector<fragment> fragments;
      for (int i = 0; i < 60; ++i)
        fragments.push_back(random_fragment(&rng, log));
      testing::internal::CaptureStdout();
      // A copy that fails does not end the loop: the next fragment has to start correctly from
      // whatever state it left. The literal copy returns its marks in a string, so standard output
      // holds those of copy_fragment alone.
      for (const fragment& f : fragments) {
        got_results.push_back(copy_fragment(&out, &in, &f));
        want_results.push_back(
            literal_copy_fragment(literal_in, &f, &want, &want_marks));
      }
      const std::string marks = testing::internal::GetCapturedStdout();
      std::fclose(literal_in);
      close_input(&in);
      ASSERT_TRUE(close_output(&out));
      EXPECT_EQ(got_results, want_results);
      EXPECT_EQ(marks, want_marks);
      const std::string written = read_file("OUT.%00");
      ASSERT_EQ(written.size(), want.size());
      // Compared as a bool so that a mismatch does not print both texts, which can be very long.
      EXPECT_TRUE(written == want);
      unlink("OUT.%00");
    }
  }
}

class make_temp_name_test : public temp_dir_test {};

// make_temp_name only picks a name and creates nothing; the tests make the entries themselves.
// With 00 and 02 taken it must go back to the gap at 01.
TEST_F(make_temp_name_test, takes_the_lowest_number_no_entry_has) {
  std::string path;
  EXPECT_EQ(make_temp_name("DEMO.LZH", &path), 1);
  EXPECT_EQ(path, "DEMO.%00");

  write_file("DEMO.%00", "taken\n");
  write_file("DEMO.%02", "taken\n");
  EXPECT_EQ(make_temp_name("DEMO.LZH", &path), 1);
  EXPECT_EQ(path, "DEMO.%01");

  // Any kind of entry takes the name: a directory, a dangling link.
  ASSERT_EQ(mkdir("DEMO.%01", 0755), 0);
  // The link's target does not exist, so a check that follows links would call the name free. With
  // 00 to 03 taken the answer is 04.
  ASSERT_EQ(symlink("nowhere", "DEMO.%03"), 0);
  EXPECT_EQ(make_temp_name("DEMO.LZH", &path), 1);
  EXPECT_EQ(path, "DEMO.%04");
}

TEST_F(make_temp_name_test, fails_when_all_hundred_names_exist) {
  for (int n = 0; n < 100; ++n) {
    char name[16];
    // The doubled percent sign prints one, so n = 7 gives DEMO.%07.
    std::snprintf(name, sizeof name, "DEMO.%%%02d", n);
    write_file(name, "");
  }
  std::string path;
  EXPECT_EQ(make_temp_name("DEMO.LZH", &path), 0);
  // After a failure path still holds the last name tried, so the return value must be checked
  // before path is used.
  EXPECT_EQ(path, "DEMO.%99");
  // Another base name is not affected.
  EXPECT_EQ(make_temp_name("OTHER.LZH", &path), 1);
  EXPECT_EQ(path, "OTHER.%00");
}

TEST_F(make_temp_name_test, uses_only_the_base_name_in_the_current_directory) {
  // A taken name inside SUB must not matter; one here must.
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  write_file("SUB/DEMO.%00", "");
  struct name_case {
    const char* announced;
    const char* path;
  };
  // The name starts after the last backslash, slash or colon and loses just its last extension:
  // A.B.LZH gives A.B.%00. Byte 0x5C after 0x83 belongs to a character and separates nothing,
  // while a slash after 0x83 does separate. The literals are split because a hex escape would take
  // the D and E of DEMO as further digits.
  const name_case cases[] = {
      {"SUB\\DEMO.LZH", "DEMO.%00"},
      {"D:\\DEMO.LZH", "DEMO.%00"},
      {"SUB/DEMO.LZH", "DEMO.%00"},
      {"D:SUB\\X\\DEMO.LZH", "DEMO.%00"},
      {"DEMO", "DEMO.%00"},
      {"A.B.LZH", "A.B.%00"},
      {"LONGERNAME.TAR.GZ", "LONGERNAME.TAR.%00"},
      // A double-byte character whose second byte is a backslash.
      {"\x83\x5c"
       "DEMO.LZH",
       "\x83\x5c"
       "DEMO.%00"},
      {"\x83/DEMO.LZH", "DEMO.%00"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.announced);
    std::string path;
    EXPECT_EQ(make_temp_name(c.announced, &path), 1);
    EXPECT_EQ(path, c.path);
  }
  // Now the name is taken here and not just in SUB, so the number moves on to 01.
  write_file("DEMO.%00", "");
  std::string path;
  EXPECT_EQ(make_temp_name("SUB\\DEMO.LZH", &path), 1);
  EXPECT_EQ(path, "DEMO.%01");
}

}  // namespace
