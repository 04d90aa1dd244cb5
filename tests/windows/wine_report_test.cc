// velkor-report.exe under wine64: its GNU command line, Windows paths, the
// report before a run of velkor.exe and that run, a directory left as it
// was, and a Shift JIS name. Every line it writes ends in CR LF.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/ish_text.h"
#include "wine_run.h"

namespace {

// One file of 900 lines downloaded in two sessions: lines 1-400 in JAN.LOG
// and, after a break, lines 380-900 in FEB.LOG.
struct cut_file {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 900);
  std::string jan_head = menu_text(4);
  std::string jan_ish = ish_range(lines, 1, 400, "\r\n");
  std::string jan = jan_head + jan_ish + menu_text(2);
  // FEB.LOG's lines 380-400 are trimmed: its piece begins with line 401.
  std::size_t feb_start =
      menu_text(5).size() + ish_range(lines, 380, 400).size();
  std::size_t feb_end = menu_text(5).size() + ish_range(lines, 380, 900).size();
  std::string feb = menu_text(5) + ish_range(lines, 380, 900) + menu_text(3);
  std::string whole = ish_range(lines, 1, 900, "\r\n");
};

std::string bytes_text(std::size_t from, std::size_t to) {
  return "bytes " + std::to_string(from) + "-" + std::to_string(to);
}

// Whether text is lines that all end in CR LF, with no CR elsewhere: text
// mode adds the CR, so an LF alone or a doubled CR is a fault.
bool crlf_lines(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      return false;
    }
  }
  return true;
}

// Every file below the scratch directory with its bytes and modification
// time, what a report must not change.
std::map<std::string, std::string> snapshot(const scratch& s) {
  std::map<std::string, std::string> shot = s.files();
  for (auto& [name, text] : shot) {
    struct stat st {};
    if (stat((s.dir + "/" + name).c_str(), &st) != 0) continue;
    text += "|" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
  }
  return shot;
}

std::string case_name(const char* what) {
  std::string name;
  for (const char* p = what; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
  }
  return name;
}

struct cli_case {
  const char* what;
  std::vector<std::string> args;  // "{C}" stands for C:\...\scratch
  int status;
  std::string out_start;  // standard output begins so; empty: none at all
  std::string err_start;  // standard error's one line begins so; empty: none
};

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.what; }

class wine_report_cli : public testing::TestWithParam<cli_case> {};

TEST_P(wine_report_cli, answers_on_the_right_stream_with_the_right_status) {
  const cli_case& c = GetParam();
  scratch s;
  s.file("JAN.LOG", menu_text());
  s.subdir("SUB.LOG");
  s.unopenable("SUB.LOG/S.LOG");
  run_result r = s.run_report(c.args);
  EXPECT_EQ(r.status, c.status);
  if (c.out_start.empty()) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
    EXPECT_TRUE(crlf_lines(r.out)) << r.out;
  }
  if (c.err_start.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err.rfind(expand_win_dir(c.err_start, s.win_dir), 0), 0u)
        << r.err;
    EXPECT_TRUE(crlf_lines(r.err)) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    command_line, wine_report_cli,
    testing::Values(
        cli_case{"help",
                 {"--help"},
                 0,
                 crlf("Usage: velkor-report [OPTION]... [LOG]...\n"),
                 ""},
        cli_case{"version", {"--version"}, 0, "velkor-report (VELKOR) 1.", ""},
        cli_case{"unknown option",
                 {"JAN", "--bogus"},
                 2,
                 "",
                 crlf("velkor-report: unrecognized option '--bogus' "
                      "(see --help)\n")},
        cli_case{"directory on a drive that is not there",
                 {"-C", "Q:\\nowhere", "JAN"},
                 2,
                 "",
                 crlf("velkor-report: Q:\\nowhere: No such file or "
                      "directory\n")},
        cli_case{"log on a drive that is not there",
                 {"Q:\\JAN"},
                 2,
                 "",
                 crlf("velkor-report: Q:\\JAN.LOG: no file matches\n")},
        // The match is without regard to case and named as the directory
        // search spells it.
        cli_case{"first match a directory",
                 {"{C}\\sub"},
                 2,
                 "",
                 crlf("velkor-report: {C}\\sub.LOG: its first match, SUB.LOG, "
                      "is not a file\n")},
        // The system's reason, whatever it is, after the directory as
        // given and the name as found.
        cli_case{"log that cannot be opened",
                 {"sub.log\\s"},
                 2,
                 "",
                 "velkor-report: sub.log\\S.LOG: "}),
    [](const testing::TestParamInfo<cli_case>& param_info) {
      return case_name(param_info.param.what);
    });

// What the report announces is what velkor.exe then does: the temporary
// file after the first log, and after the second the whole file, made of
// the leftover and the log, with the leftover deleted.
TEST(wine_report, tells_what_the_next_run_does_before_each_run) {
  cut_file f;
  scratch s;
  s.file("JAN.LOG", f.jan);
  auto before = snapshot(s);
  run_result first = s.run_report({"JAN"});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(
      first.out,
      crlf("A.LZH: incomplete\n"
           "  lines 1-400 of 900; missing 401-900\n"
           "  lines 1-400 from JAN.LOG (log), " +
           bytes_text(f.jan_head.size(), f.jan_head.size() + f.jan_ish.size()) +
           "\n"
           "  next run: writes A.%00 (temporary file)\n"
           "1 file: 0 complete, 1 incomplete; missing 500 lines\n"));
  EXPECT_EQ(snapshot(s), before);
  run_result run = s.run({"JAN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(crlf("\nCreate temporary file (A.%00)\n")),
            std::string::npos)
      << run.out;
  EXPECT_EQ(s.files()["A.%00"], f.jan_ish);

  s.file("FEB.LOG", f.feb);
  before = snapshot(s);
  run_result second = s.run_report({"FEB"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, crlf("A.LZH: complete\n"
                             "  lines 1-900 of 900\n"
                             "  lines 1-400 from A.%00 (leftover), " +
                             bytes_text(0, f.jan_ish.size()) +
                             "\n"
                             "  lines 401-900 from FEB.LOG (log), " +
                             bytes_text(f.feb_start, f.feb_end) +
                             "\n"
                             "  next run: writes A.ISH\n"
                             "The next run deletes A.%00.\n"
                             "1 file: 1 complete, 0 incomplete\n"));
  EXPECT_EQ(snapshot(s), before);
  run = s.run({"FEB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(crlf("\nExtract to A.ISH\n")), std::string::npos)
      << run.out;
  std::map<std::string, std::string> expected{
      {"JAN.LOG", f.jan}, {"FEB.LOG", f.feb}, {"A.ISH", f.whole}};
  EXPECT_EQ(s.files(), expected);
}

struct path_case {
  const char* what;
  std::vector<std::string> args;  // the logs lie in SUB
  std::string jan;                // how the report names each log
  std::string feb;
};

void PrintTo(const path_case& c, std::ostream* os) { *os << c.what; }

class wine_report_paths : public testing::TestWithParam<path_case> {};

TEST_P(wine_report_paths, logs_named_the_windows_way) {
  const path_case& c = GetParam();
  cut_file f;
  scratch s;
  s.subdir("SUB");
  s.file("SUB/JAN.LOG", f.jan);
  s.file("SUB/FEB.LOG", f.feb);
  const auto before = snapshot(s);
  run_result r = s.run_report(c.args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, crlf("A.LZH: complete\n"
                        "  lines 1-900 of 900\n"
                        "  lines 1-400 from " +
                        expand_win_dir(c.jan, s.win_dir) + " (log), " +
                        bytes_text(f.jan_head.size(),
                                   f.jan_head.size() + f.jan_ish.size()) +
                        "\n"
                        "  lines 401-900 from " +
                        expand_win_dir(c.feb, s.win_dir) + " (log), " +
                        bytes_text(f.feb_start, f.feb_end) +
                        "\n"
                        "  next run: writes A.ISH\n"
                        "1 file: 1 complete, 0 incomplete\n"));
  EXPECT_EQ(snapshot(s), before);
}

INSTANTIATE_TEST_SUITE_P(
    paths, wine_report_paths,
    testing::Values(
        // A log is named by its directory as given and its name as found.
        path_case{"backslashes_and_a_drive",
                  {"sub\\jan", "{C}\\SUB\\FEB"},
                  "sub\\JAN.LOG",
                  "{C}\\SUB\\FEB.LOG"},
        path_case{"drive_relative_and_a_slash",
                  {"C:sub\\JAN", "SUB/feb.log"},
                  "C:sub\\JAN.LOG",
                  "SUB/FEB.LOG"},
        path_case{"directory_on_a_drive",
                  {"-C", "{C}\\sub", "JAN", "FEB"},
                  "JAN.LOG",
                  "FEB.LOG"},
        path_case{"directory_with_a_closing_backslash_and_a_pattern",
                  {"--directory=SUB\\", "*"},
                  "JAN.LOG",
                  "FEB.LOG"}),
    [](const testing::TestParamInfo<path_case>& param_info) {
      return std::string(param_info.param.what);
    });

// A Windows path is full of backslashes, which a JSON string must escape.
TEST(wine_report, json_escapes_the_backslashes_of_windows_paths) {
  cut_file f;
  scratch s;
  s.subdir("SUB");
  s.file("SUB/JAN.LOG", f.jan);
  s.file("SUB/FEB.LOG", f.feb);
  run_result r = s.run_report({"--json", "sub\\JAN", "{C}\\SUB\\FEB"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(crlf_lines(r.out)) << r.out;
  std::string feb = "\"file\": \"" + s.win_dir + "\\SUB\\FEB.LOG\"";
  for (std::size_t at = feb.find('\\'); at != std::string::npos;
       at = feb.find('\\', at + 2)) {
    feb.insert(at, 1, '\\');
  }
  EXPECT_NE(r.out.find("\"file\": \"sub\\\\JAN.LOG\""), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(feb), std::string::npos) << r.out;
}

// Whether text is valid UTF-8 without control characters other than the
// line ends: what a terminal can show as it is.
bool shows_as_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      return false;
    } else if (c < 0x80) {
      ++i;
    } else {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (c < 0xC2 || c > 0xF4 || i + length > text.size()) return false;
      // C1 controls are C2 80 to C2 9F.
      if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        return false;
      }
      for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          return false;
        }
      }
      i += length;
    }
  }
  return true;
}

// Under the Japanese code page the announced name is converted, to UTF-8
// as the output is not a console, and so is the name of the file the run
// writes, which the system reads in the same code page; no byte reaches the
// output raw.
TEST(wine_report, a_shift_jis_name_is_shown_as_text) {
  if (!have_japanese_locale()) {
    GTEST_SKIP() << "no ja_JP.UTF-8 locale was made";
  }
  const std::string name = "\x83\x51\x81\x5B\x83\x80.LZH";
  std::vector<std::string> lines = ish_file_lines(name, 50);
  scratch s;
  s.file("JUL.LOG", ish_range(lines, 1, 50));
  run_result r = s.run_report({"JUL"}, "ja_JP.UTF-8");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.LZH: complete\r\n");
  EXPECT_NE(r.out.find("\r\n  next run: writes "
                       "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.ISH\r\n"),
            std::string::npos)
      << r.out;
  run_result j = s.run_report({"--json", "JUL"}, "ja_JP.UTF-8");
  EXPECT_NE(j.out.find("\"writes\": "
                       "\"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.ISH\""),
            std::string::npos)
      << j.out;
  EXPECT_TRUE(shows_as_text(r.out)) << r.out;
  EXPECT_TRUE(crlf_lines(r.out)) << r.out;
}

}  // namespace
