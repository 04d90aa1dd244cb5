// Temporary names and the copying of one fragment into an output file.

#include "extract/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fragment.h"
#include "extract/temp_name.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "support/temp_dir.h"

namespace {

// A data line: 79 bytes without blanks, then a newline.
std::string data(char c) { return std::string(79, c) + "\n"; }

const std::string k_header = "<<< DEMO.LZH ( test ) [ 1200 bytes ]\n";
const std::string k_menu = "Main menu: (R)ead (D)ownload (G)oodbye\n";

std::string sep(int n, int total) {
  return "--- DEMO.LZH (" + std::to_string(n) + "/" + std::to_string(total) +
         ") ---\n";
}

std::int64_t size_of(const std::string& text) {
  return static_cast<std::int64_t>(text.size());
}

struct copy_case {
  const char* what;
  std::string input;
  std::int64_t start_pos;
  std::int64_t end_pos;
  std::int32_t first_line;
  std::int32_t last_line;
  int result;
  std::string written;  // the output file afterwards
  std::string marks;    // standard output
};

struct copy_outcome {
  int result = -1;
  std::string written;
  std::string marks;
};

class copy_fragment_test : public temp_dir_test {
 protected:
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
    testing::internal::CaptureStdout();
    outcome.result = copy_fragment(&out, &in, &f);
    outcome.marks = testing::internal::GetCapturedStdout();
    close_input(&in);
    EXPECT_TRUE(close_output(&out));
    outcome.written = read_file("OUT.%00");
    unlink("OUT.%00");
    return outcome;
  }
};

TEST_F(copy_fragment_test, copies_one_ish_line_per_line_number) {
  const std::string two_seps =
      k_header + data('A') + sep(3, 5) + data('B') + sep(5, 5);
  const std::string stop_input =
      k_header + data('A') + k_menu + data('B') + data('C');
  const std::string banners =
      "=== <part 1/3> [ 40 lines] ===\n"  // a banner for the copy set
      "=== <part 0/3> [ 5 x] ===\n"       // not one for the copy set
      "--- DEMO.LZH part 1/3 (2/40) ---\n"
      "<<< see below\n"
      "<<< DEMO.LZH part 1/3 ( t ) [ 5 x ]\n";
  const std::vector<copy_case> cases = {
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
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.what);
    copy_outcome got = copy(c);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.written, c.written);
    EXPECT_EQ(got.marks, c.marks);
  }
}

TEST_F(copy_fragment_test, a_failed_file_operation_fails_the_copy) {
  std::string big;
  for (int i = 0; i < 1200; ++i) big += data('A');
  const copy_case whole{"", big, 0, size_of(big), 1, 1200, 1, big, ""};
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
    reset_faults();
    set_fault(f.op, 1);
    copy_outcome got = copy(whole);
    EXPECT_EQ(got.result, 0);
    EXPECT_LT(got.written.size(), big.size());
  }
}

class make_temp_name_test : public temp_dir_test {};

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
  ASSERT_EQ(symlink("nowhere", "DEMO.%03"), 0);
  EXPECT_EQ(make_temp_name("DEMO.LZH", &path), 1);
  EXPECT_EQ(path, "DEMO.%04");
}

TEST_F(make_temp_name_test, fails_when_all_hundred_names_exist) {
  for (int n = 0; n < 100; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "DEMO.%%%02d", n);
    write_file(name, "");
  }
  std::string path;
  EXPECT_EQ(make_temp_name("DEMO.LZH", &path), 0);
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
  write_file("DEMO.%00", "");
  std::string path;
  EXPECT_EQ(make_temp_name("SUB\\DEMO.LZH", &path), 1);
  EXPECT_EQ(path, "DEMO.%01");
}

}  // namespace
