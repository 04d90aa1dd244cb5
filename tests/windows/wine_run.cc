/*
 * Runs the Windows programs under wine64 and hands back their exit status and both output streams.
 * A scratch object makes its own directory on the wine prefix's drive C, and tests fill it with
 * files, run a program there and compare what files() finds afterwards. Both run methods go
 * through run_exe, which repeats run_once while a run yields no output at all. The directory goes
 * away with the object unless the test has failed.
 */
#include "wine_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// A CR already in the text is not looked for, so "a\r\n" would become "a\r\r\n"; pass text with
// bare LFs.
std::string crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string dots(int n) {
  return std::string(static_cast<std::size_t>(n), '.');
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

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
      // lstat does not follow symbolic links, so a link to a directory is unlinked itself and its
      // target's contents stay.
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
    // Entries that are neither directories nor regular files are left out, so the socket that
    // unopenable() makes does not show up in files().
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect_files(path, prefix + e->d_name + "/", files);
    } else if (S_ISREG(st.st_mode)) {
      (*files)[prefix + e->d_name] = read_file(path);
    }
  }
  closedir(d);
}

}  // namespace

std::string expand_win_dir(std::string text, const std::string& win_dir) {
  // The search goes on behind the inserted directory, so the replacement is never expanded itself.
  for (std::size_t at = text.find("{C}"); at != std::string::npos;
       at = text.find("{C}", at + win_dir.size())) {
    text.replace(at, 3, win_dir);
  }
  return text;
}

bool have_japanese_locale() { return std::string_view(VELKOR_LOCPATH) != ""; }

scratch::scratch() : base(prefix_dir() + "/drive_c/velkor-tests") {
  // The result may be ignored: the directory often exists already, and if it could not be made,
  // mkdtemp fails and aborts.
  mkdir(base.c_str(), 0755);
  std::string pattern = base + "/run-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir = pattern;
  // Skips base and the slash after it: from base + "/run-a1B2c3" this keeps "run-a1B2c3".
  win_dir = "C:\\velkor-tests\\" + dir.substr(base.size() + 1);
}

scratch::~scratch() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept the test directory %s\n", dir.c_str());
  } else {
    remove_tree(dir);
  }
}

void scratch::file(const std::string& name, const std::string& text) {
  write_file(dir + "/" + name, text);
}

void scratch::subdir(const std::string& name) {
  ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0) << name;
}

// Binding a Unix socket leaves an entry in the directory that open() refuses whatever the user's
// permissions. The entry outlives the close of its descriptor.
void scratch::unopenable(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir + "/" + name;
  // Strictly less, as the copy below takes the closing NUL too.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

void scratch::remove(const std::string& name) {
  ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0) << name;
}

std::map<std::string, std::string> scratch::files() const {
  std::map<std::string, std::string> found;
  collect_files(dir, "", &found);
  return found;
}

namespace {

// How often a run that never started is tried before its empty result
// stands.
constexpr int k_launch_tries = 3;

}  // namespace

run_result scratch::run(const std::vector<std::string>& args,
                        const char* locale) const {
  return run_exe(VELKOR_EXE, args, locale);
}

run_result scratch::run_report(const std::vector<std::string>& args,
                               const char* locale) const {
  return run_exe(VELKOR_REPORT_EXE, args, locale);
}

run_result scratch::run_exe(const char* exe,
                            const std::vector<std::string>& args,
                            const char* locale) const {
  // Every run of velkor.exe writes to one of its streams first thing (its
  // usage, why it cannot lock the directory, or its banner), and every run
  // of velkor-report.exe writes at least its summary line or why it stops,
  // so a run with nothing on either never started: wine64 failed to launch
  // it (seen once under the full parallel suite, its own messages
  // silenced). It is then run again.
  run_result result;
  for (int tries = 0; tries < k_launch_tries; ++tries) {
    result = run_once(exe, args, locale);
    if (!result.out.empty() || !result.err.empty()) break;
  }
  return result;
}

run_result scratch::run_once(const char* exe,
                             const std::vector<std::string>& args,
                             const char* locale) const {
  std::vector<std::string> words{VELKOR_WINE64, exe};
  for (const std::string& a : args) {
    words.push_back(expand_win_dir(a, win_dir));
  }
  // The output files lie beside the scratch directory, not in it, so files() never lists them.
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
    // Relative names in the arguments are looked up from here. _exit ends the child without
    // running the test program's exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(125);
    setenv("WINEPREFIX", VELKOR_WINEPREFIX, 1);
    // Wine's own messages would otherwise mix into standard error, and run_exe would take a failed
    // launch for a run that wrote something.
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=", 1);
    // With a null locale the program inherits the test's own locale settings.
    if (locale != nullptr) {
      setenv("LOCPATH", VELKOR_LOCPATH, 1);
      setenv("LANG", locale, 1);
      setenv("LC_ALL", locale, 1);
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv;
    // The pointers lead into words, which must stay unchanged until execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  run_result result;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status, so result keeps its initial one.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // Read by name, from the start: out_fd shares its file offset with the child, whose writes have
  // moved it to the end.
  result.out = read_file(out_name);
  result.err = read_file(err_name);
  close(out_fd);
  close(err_fd);
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  return result;
}
