// Whole runs of velkor.exe under wine64: the command line with Windows paths,
// salvaging across logs and runs, taken names, the leftover search and
// 64-bit positions. Every line velkor.exe writes, on the console or in a
// file, ends in CR LF.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/ish_text.h"

namespace {

struct run_result {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Windows line ends, as the C runtime's text mode writes them.
std::string crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

const std::string k_banner =
    crlf("VELKOR Ver.1.04 salvages ish files from download logs\n");
const std::string k_usage =
    crlf("Usage:VELKOR <in_file>[.log] [<in_file>] ...\n");
const std::string k_help =
    k_banner + k_usage + crlf("\tin_file\tDownload log file\n");
const std::string k_unknown = k_usage + crlf("Unknown option switch\n");
const std::string k_not_found = k_usage + crlf("Input file not found\n");
const std::string k_illegal = k_usage + crlf("Illigal input file name\n");
const std::string k_nothing_new = crlf("Scan\nAnalyze\nNo new ish file\n");

std::string dots(int n) {
  return std::string(static_cast<std::size_t>(n), '.');
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  ASSERT_TRUE(file.good()) << path;
}

// The wine prefix the build set up; its drive C holds the scratch
// directories, so that the program sees them as C:\velkor-tests\...
std::string prefix_dir() { return VELKOR_WINEPREFIX; }

void remove_tree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + e->d_name;
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(path);
      } else {
        unlink(path.c_str());
      }
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Regular files below dir, by their path relative to it ("SUB/A.LOG").
void collect_files(const std::string& dir, const std::string& prefix,
                   std::map<std::string, std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect_files(path, prefix + e->d_name + "/", files);
    } else if (S_ISREG(st.st_mode)) {
      (*files)[prefix + e->d_name] = read_file(path);
    }
  }
  closedir(d);
}

// Replaces every "{C}" by the scratch directory as the program sees it.
std::string expand(std::string arg, const std::string& win_dir) {
  for (std::size_t at = arg.find("{C}"); at != std::string::npos;
       at = arg.find("{C}", at + win_dir.size())) {
    arg.replace(at, 3, win_dir);
  }
  return arg;
}

// A fresh directory on the prefix's drive C; kept, with a note of where,
// when the test fails.
struct scratch {
  std::string base = prefix_dir() + "/drive_c/velkor-tests";
  std::string dir;      // as the host names it
  std::string win_dir;  // as velkor.exe names it: C:\velkor-tests\NAME

  scratch() {
    mkdir(base.c_str(), 0755);
    std::string pattern = base + "/run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    win_dir = "C:\\velkor-tests\\" + dir.substr(base.size() + 1);
  }
  ~scratch() {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "kept the test directory %s\n", dir.c_str());
    } else {
      remove_tree(dir);
    }
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  void file(const std::string& name, const std::string& text = "hello\n") {
    write_file(dir + "/" + name, text);
  }
  void subdir(const std::string& name) {
    ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0) << name;
  }
  // An entry that the directory search lists as a file but that no one can
  // open: a socket of the host.
  void unopenable(const std::string& name) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  void remove(const std::string& name) {
    ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0) << name;
  }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    collect_files(dir, "", &found);
    return found;
  }

  // Runs wine64 velkor.exe args here, without a display, standard input
  // empty, both outputs in files (not terminals). locale, when given, is
  // the host locale wine takes the system's code page from.
  run_result run(const std::vector<std::string>& args,
                 const char* locale = nullptr) const {
    std::vector<std::string> words{VELKOR_WINE64, VELKOR_EXE};
    for (const std::string& a : args) words.push_back(expand(a, win_dir));
    std::string out_name = base + "/out-XXXXXX";
    std::string err_name = base + "/err-XXXXXX";
    int out_fd = mkstemp(out_name.data());
    int err_fd = mkstemp(err_name.data());
    if (out_fd < 0 || err_fd < 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      if (chdir(dir.c_str()) != 0) _exit(125);
      setenv("WINEPREFIX", VELKOR_WINEPREFIX, 1);
      setenv("WINEDEBUG", "-all", 1);
      setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=", 1);
      if (locale != nullptr) {
        setenv("LOCPATH", VELKOR_LOCPATH, 1);
        setenv("LANG", locale, 1);
        setenv("LC_ALL", locale, 1);
      }
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    run_result result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = read_file(out_name);
    result.err = read_file(err_name);
    close(out_fd);
    close(err_fd);
    unlink(out_name.c_str());
    unlink(err_name.c_str());
    return result;
  }
};

// --- The command line, with Windows paths -----------------------------------

struct cli_case {
  const char* what;
  std::vector<std::string> files;    // plain files to create ("SUB/A.LOG")
  std::vector<std::string> subdirs;  // directories to create, first
  std::vector<std::string> args;     // "{C}" stands for C:\...\scratch
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.what; }

class wine_cli : public testing::TestWithParam<cli_case> {};

TEST_P(wine_cli, prints_and_exits_as_expected) {
  const cli_case& c = GetParam();
  scratch s;
  for (const std::string& d : c.subdirs) s.subdir(d);
  for (const std::string& f : c.files) s.file(f);
  run_result r = s.run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

const std::vector<std::string> k_sub_log{"SUB/a.log"};
const std::vector<std::string> k_sub{"SUB"};

INSTANTIATE_TEST_SUITE_P(
    command_line, wine_cli,
    testing::Values(
        cli_case{"no arguments", {}, {}, {}, 1, "", k_help},
        cli_case{"dash help", {}, {}, {"-help"}, 1, "", k_help},
        cli_case{"slash H and more", {}, {}, {"/Hx"}, 1, "", k_help},
        cli_case{"dash question", {}, {}, {"-?"}, 1, "", k_help},
        cli_case{"dash alone", {}, {}, {"-"}, 1, "", k_unknown},
        cli_case{"slash x", {}, {}, {"/x"}, 1, "", k_unknown},
        cli_case{"switch after valid files",
                 {"A.LOG"},
                 {},
                 {"A", "-x"},
                 1,
                 "",
                 k_unknown},
        cli_case{"missing file before help",
                 {},
                 {},
                 {"NOPE", "-?"},
                 1,
                 "",
                 k_not_found},
        cli_case{"nothing matches", {"A.TXT"}, {}, {"A"}, 1, "", k_not_found},
        cli_case{"second argument fails",
                 {"A.LOG"},
                 {},
                 {"A", "B"},
                 1,
                 "",
                 k_not_found},
        cli_case{"directory named like the log",
                 {},
                 {"JUNE.LOG"},
                 {"JUNE"},
                 1,
                 "",
                 k_illegal},
        // Names compare without regard to case first: "a.LOG" comes before
        // "B.LOG", although "B" < "a" in byte order.
        cli_case{"first entry in case-blind order a directory",
                 {"B.LOG"},
                 {"a.LOG"},
                 {"*"},
                 1,
                 "",
                 k_illegal},
        cli_case{"first entry a file, directories passed over",
                 {"a.LOG"},
                 {"B.LOG"},
                 {"*"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"default extension and case folding",
                 {"june.log"},
                 {},
                 {"JUNE"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"wildcards without regard to case",
                 {"June.Log"},
                 {},
                 {"j?NE.lOg"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"extension alone",
                 {"x.TXT"},
                 {},
                 {".TXT"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{
            "empty argument", {"A.LOG"}, {}, {""}, 0, k_nothing_new, k_banner},
        cli_case{"dot names the current directory",
                 {"A.LOG"},
                 {},
                 {"."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"hidden file found",
                 {".secret.LOG"},
                 {},
                 {"*"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"backslash and a directory in other case",
                 k_sub_log,
                 k_sub,
                 {"sub\\A"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"forward slash",
                 k_sub_log,
                 k_sub,
                 {"SUB/a"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"closing backslash",
                 k_sub_log,
                 k_sub,
                 {"SUB\\"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"dot after a backslash",
                 k_sub_log,
                 k_sub,
                 {"sub\\."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"dot dot after a backslash",
                 {"SUB/x.txt", "A.LOG"},
                 k_sub,
                 {"SUB\\.."},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"directory without a closing separator",
                 k_sub_log,
                 k_sub,
                 {"SUB"},
                 1,
                 "",
                 k_not_found},
        cli_case{"drive with a relative path",
                 {"A.LOG"},
                 {},
                 {"C:A"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{
            "drive alone", {"A.LOG"}, {}, {"c:"}, 0, k_nothing_new, k_banner},
        cli_case{"absolute path with a drive",
                 k_sub_log,
                 k_sub,
                 {"{C}\\SUB\\A"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"drive and both separators",
                 k_sub_log,
                 k_sub,
                 {"{C}/sub\\A.LOG"},
                 0,
                 k_nothing_new,
                 k_banner},
        cli_case{"drive that is not there",
                 {"A.LOG"},
                 {},
                 {"Q:\\A"},
                 1,
                 "",
                 k_not_found}),
    [](const testing::TestParamInfo<cli_case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      }
      return name;
    });

TEST(wine_cli, unopenable_log_is_named_as_the_argument_spells_it) {
  scratch s;
  s.subdir("SUB");
  s.unopenable("SUB/S.LOG");
  run_result r = s.run({"sub\\S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Scan");
  EXPECT_EQ(r.err, k_banner + crlf("\nCan't open input file (sub\\S.LOG)\n"));
}

// With the Japanese code page, arguments and file names reach the program
// in Shift JIS, and the second byte of U+8868 is "\": it must not
// separate, or the argument would name a directory and match every file in
// it. (The host names are UTF-8; wine converts them.)
TEST(wine_cli, double_byte_names_keep_their_second_byte) {
  if (std::string_view(VELKOR_LOCPATH).empty()) {
    GTEST_SKIP() << "no ja_JP.UTF-8 locale was made";
  }
  const std::string hyo = "\xE8\xA1\xA8";
  struct double_byte_case {
    std::string file;
    std::string arg;
    bool found;
  };
  const double_byte_case cases[] = {
      {hyo + ".LOG", hyo, true},
      {hyo + "A.LOG", hyo, false},
      {hyo + "/" + hyo + ".LOG", hyo + "\\" + hyo, true},
      {hyo + "/" + hyo + "A.LOG", hyo + "\\" + hyo, false},
  };
  for (const double_byte_case& c : cases) {
    SCOPED_TRACE(c.file);
    scratch s;
    s.subdir(hyo);
    s.file(c.file);
    run_result r = s.run({c.arg}, "ja_JP.UTF-8");
    EXPECT_EQ(r.status, c.found ? 0 : 1);
    EXPECT_EQ(r.out, c.found ? k_nothing_new : "");
    EXPECT_EQ(r.err, c.found ? k_banner : k_not_found);
  }
}

// --- Salvaging --------------------------------------------------------------

// One file of 900 lines reached the user in two downloads: lines 1-400 and,
// after a break, lines 380-900.
struct road {
  std::vector<std::string> lines = ish_file_lines("A.LZH", 900);
  std::string jan =
      menu_text(4) + ish_range(lines, 1, 400, "\r\n") + menu_text(2);
  std::string feb = menu_text(5) + ish_range(lines, 380, 900) + menu_text(3);
  std::string whole = ish_range(lines, 1, 900, "\r\n");
};

struct road_case {
  const char* what;
  const char* logs;  // where JAN.LOG and FEB.LOG lie: "" or "SUB/"
  std::vector<std::string> args;
};

void PrintTo(const road_case& c, std::ostream* os) { *os << c.what; }

class wine_road : public testing::TestWithParam<road_case> {};

// Whatever directory the logs come from, A.ISH is made here.
TEST_P(wine_road, two_logs_in_one_run_give_the_whole_file) {
  const road_case& c = GetParam();
  road r;
  scratch s;
  if (c.logs[0] != '\0') s.subdir("SUB");
  s.file(std::string(c.logs) + "JAN.LOG", r.jan);
  s.file(std::string(c.logs) + "FEB.LOG", r.feb);
  run_result run = s.run(c.args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  // Scan: 25 separators in JAN, 34 in FEB. Analyze: 23 separators of JAN
  // before the overlap, 2 of FEB inside it. Extract: 25 + 32.
  EXPECT_EQ(run.out, crlf("Scan" + dots(59) + "\nAnalyze" + dots(25) +
                          "\nExtract" + dots(57) + "\nExtract to A.ISH\n"));
  std::map<std::string, std::string> expected{
      {std::string(c.logs) + "JAN.LOG", r.jan},
      {std::string(c.logs) + "FEB.LOG", r.feb},
      {"A.ISH", r.whole}};
  EXPECT_EQ(s.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    paths, wine_road,
    testing::Values(road_case{"here", "", {"*"}},
                    road_case{"below_through_a_backslash", "SUB/", {"sub\\*"}},
                    road_case{"by_drive_and_by_slash",
                              "SUB/",
                              {"{C}\\SUB\\JAN", "SUB/FEB.LOG"}}),
    [](const testing::TestParamInfo<road_case>& param_info) {
      return std::string(param_info.param.what);
    });

TEST(wine_salvage, a_later_run_finishes_the_temporary_file_and_deletes_it) {
  road r;
  scratch s;
  s.file("JAN.LOG", r.jan);
  run_result first = s.run({"JAN"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, crlf("Scan" + dots(25) + "\nAnalyze\nExtract" +
                            dots(25) + "\nCreate temporary file (A.%00)\n"));
  EXPECT_EQ(s.files()["A.%00"], ish_range(r.lines, 1, 400, "\r\n"));

  // The same log again: all of it is in the leftover already.
  run_result again = s.run({"JAN"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, crlf("Scan" + dots(50) + "\nAnalyze" + dots(25) +
                            "\nNo new ish file\n"));
  EXPECT_EQ(s.files().size(), 2u);

  s.remove("JAN.LOG");
  s.file("FEB.LOG", r.feb);
  run_result second = s.run({"FEB"});
  EXPECT_EQ(second.status, 0);
  // The leftover's 25 separators and FEB's 34 are scanned; the group goes to
  // A.%01, since A.%00 is still there, and that becomes A.ISH.
  EXPECT_EQ(second.out, crlf("Scan" + dots(59) + "\nAnalyze" + dots(25) +
                             "\nExtract" + dots(57) + "\nExtract to A.ISH\n"));
  std::map<std::string, std::string> expected{{"FEB.LOG", r.feb},
                                              {"A.ISH", r.whole}};
  EXPECT_EQ(s.files(), expected);
}

struct taken_case {
  const char* what;
  std::vector<std::string> files;    // entries there before the run
  std::vector<std::string> subdirs;  // directories there before the run
  std::string result;                // the lines after "Extract" and its dots
  const char* made;                  // the file the group ends up in
};

void PrintTo(const taken_case& c, std::ostream* os) { *os << c.what; }

class wine_taken : public testing::TestWithParam<taken_case> {};

// An existing entry of any kind, in any letter case, keeps its name and its
// contents.
TEST_P(wine_taken, names_that_exist_are_passed_over) {
  const taken_case& c = GetParam();
  road r;
  scratch s;
  for (const std::string& d : c.subdirs) s.subdir(d);
  for (const std::string& f : c.files) s.file(f, "taken\n");
  s.file("JAN.LOG", r.jan);
  s.file("FEB.LOG", r.feb);
  run_result run = s.run({"JAN", "FEB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  std::string tail = crlf(c.result);
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  std::map<std::string, std::string> expected{
      {"JAN.LOG", r.jan}, {"FEB.LOG", r.feb}, {c.made, r.whole}};
  for (const std::string& f : c.files) expected[f] = "taken\n";
  EXPECT_EQ(s.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    finishing, wine_taken,
    testing::Values(
        taken_case{"ish_taken",
                   {"A.ISH"},
                   {},
                   "\nAlready exist ish file A.ISH\nExtract to A.I00\n",
                   "A.I00"},
        taken_case{"ish_taken_in_lower_case",
                   {"a.ish"},
                   {},
                   "\nAlready exist ish file A.ISH\nExtract to A.I00\n",
                   "A.I00"},
        taken_case{"ish_and_i00_taken",
                   {"A.ISH", "A.i00"},
                   {},
                   "\nAlready exist ish file A.ISH\nExtract to A.I01\n",
                   "A.I01"},
        taken_case{"ish_taken_by_a_directory",
                   {},
                   {"A.ISH"},
                   "\nAlready exist ish file A.ISH\nExtract to A.I00\n",
                   "A.I00"},
        // Not a leftover of A.LZH, so it stays, but its name is taken.
        taken_case{"temporary_name_taken",
                   {"a.%00"},
                   {},
                   "\nExtract to A.ISH\n",
                   "A.ISH"}),
    [](const testing::TestParamInfo<taken_case>& param_info) {
      return std::string(param_info.param.what);
    });

struct leftover_case {
  const char* name;
  bool fits;  // "*.%??" as MS-DOS reads it, and a number after the "%"
};

void PrintTo(const leftover_case& c, std::ostream* os) { *os << c.name; }

class wine_leftover : public testing::TestWithParam<leftover_case> {};

// A leftover that fits is scanned, completes the file and is deleted; one
// that does not is left alone and the file stays incomplete.
TEST_P(wine_leftover, fits_the_leftover_pattern_as_dos_reads_it) {
  const leftover_case& c = GetParam();
  road r;
  scratch s;
  std::string leftover = ish_range(r.lines, 380, 900, "\r\n");
  s.subdir("Y.%01");  // a directory that fits is passed over
  s.file(c.name, leftover);
  s.file("JAN.LOG", r.jan);
  run_result run = s.run({"JAN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  std::map<std::string, std::string> expected{{"JAN.LOG", r.jan}};
  if (c.fits) {
    expected["A.ISH"] = r.whole;
  } else {
    expected[c.name] = leftover;
    expected["A.%00"] = ish_range(r.lines, 1, 400, "\r\n");
  }
  EXPECT_EQ(s.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    names, wine_leftover,
    testing::Values(leftover_case{"X.%", true}, leftover_case{"x.%7", true},
                    leftover_case{"X.%42", true}, leftover_case{"X.%-4", true},
                    leftover_case{"a.b.%00", true}, leftover_case{".%00", true},
                    leftover_case{"X.%A1", false},
                    leftover_case{"X.%1A", false}, leftover_case{"X.%-", false},
                    leftover_case{"X.%123", false},
                    leftover_case{"X.%00.TXT", false}),
    [](const testing::TestParamInfo<leftover_case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
      }
      return name;
    });

// Only the base name of an announced name counts: whatever drive and
// directories it carries, the files are made here.
TEST(wine_salvage, announced_directories_are_dropped) {
  std::vector<std::string> demo = ish_file_lines("SUB\\DEMO.LZH", 100);
  std::vector<std::string> x = ish_file_lines("C:\\TMP\\X.LZH", 40);
  scratch s;
  std::string log = menu_text(3) + ish_range(demo, 1, 48) + menu_text(2) +
                    ish_range(x, 1, 40) + menu_text(1);
  s.file("MAY.LOG", log);
  run_result run = s.run({"MAY"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(crlf("Extract to X.ISH\n")), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(crlf("Create temporary file (DEMO.%00)\n")),
            std::string::npos)
      << run.out;
  std::map<std::string, std::string> expected{
      {"MAY.LOG", log},
      {"DEMO.%00", ish_range(demo, 1, 48, "\r\n")},
      {"X.ISH", ish_range(x, 1, 40, "\r\n")}};
  EXPECT_EQ(s.files(), expected);
}

TEST(wine_salvage, all_hundred_temporary_names_taken_is_fatal) {
  road r;
  scratch s;
  for (int n = 0; n < 100; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "A.%%%02d", n);
    s.file(name, "taken\n");
  }
  s.file("JAN.LOG", r.jan);
  run_result run = s.run({"JAN"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, crlf("Scan" + dots(25) + "\nAnalyze\n"));
  EXPECT_EQ(run.err, k_banner + crlf("\nCan't create temporary file\n"));
  EXPECT_EQ(s.files().size(), 101u);
}

// "XA:B.%00" would be a stream of the file XA, where the lines would be out
// of sight; it is refused like a name the system cannot create.
TEST(wine_salvage, announced_name_with_a_colon_is_refused) {
  std::vector<std::string> lines = ish_file_lines("XA:B.LZH", 48);
  scratch s;
  s.file("JUN.LOG", ish_range(lines, 1, 48));
  run_result run = s.run({"JUN"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, crlf("Scan...\nAnalyze\n"));
  EXPECT_EQ(run.err,
            k_banner + crlf("\nCan't create temporary file (XA:B.%00)\n"));
  EXPECT_EQ(s.files().size(), 1u);
}

// A fragment beyond 4 GiB is found, trimmed and copied: positions are not
// cut to 32 bits anywhere. The gap is a hole in the file, so it costs no
// disk, only the time to read it.
TEST(wine_salvage, fragments_beyond_four_gib) {
  road r;
  scratch s;
  constexpr long long k_gap = 4200LL * 1024 * 1024;
  {
    std::string path = s.dir + "/BIG.LOG";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, k_gap), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), k_gap);
    std::string tail = "\r\n" + r.jan;
    ASSERT_EQ(write(fd, tail.data(), tail.size()),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  s.file("FEB.LOG", r.feb);
  run_result run = s.run({"BIG", "FEB"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, k_banner);
  std::string tail = crlf("\nExtract" + dots(57) + "\nExtract to A.ISH\n");
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  EXPECT_EQ(read_file(s.dir + "/A.ISH"), r.whole);
}

}  // namespace
