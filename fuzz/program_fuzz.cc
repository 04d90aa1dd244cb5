// Fuzz target: the whole program. The input is a command line and a small
// directory of logs, leftover temporary files, subdirectories and links:
//
//   arguments separated by "\n"  RS  name "\n" contents  RS  name ...
//
// (RS is the byte 0x1E). A name ending in "/" makes a directory, one
// beginning with "@" a symbolic link whose target is the contents. Names and
// link targets are single components and arguments never climb out with
// "..", so that whatever the program does stays inside the fresh directory
// it runs in.
//
// Fatal errors and the usage text end the process. In the libFuzzer build
// the linker wraps velkor_exit, the one function that ends it, so that it
// unwinds back here with the status instead, and the run happens in the
// fuzzing process, where coverage is seen and a fork per input is not paid
// for. Elsewhere (the corpus test) the run happens in a forked child.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/run_state.h"
#include "driver/run.h"
#include "fuzz/fuzz_targets.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define VELKOR_FUZZ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELKOR_FUZZ_SANITIZED 1
#endif
#ifdef VELKOR_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr char k_record_end = 0x1E;
constexpr std::size_t k_max_files = 12;
constexpr std::size_t k_max_args = 6;
constexpr std::size_t k_max_name = 120;

struct input_entry {
  std::string name;
  std::string contents;
  enum { file, directory, link } kind = file;
};

struct decoded_input {
  std::vector<std::string> args;
  std::vector<input_entry> entries;
};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(at, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// One path component: no "/", no NUL, never "." or "..", not empty.
std::string component(std::string text) {
  std::string name;
  for (char c : text) {
    if (c != '/' && c != '\0') name += c;
  }
  if (name.size() > k_max_name) name.resize(k_max_name);
  if (name.empty() || name == "." || name == "..") name = "X";
  return name;
}

decoded_input decode(const std::uint8_t* data, std::size_t size) {
  decoded_input input;
  std::vector<std::string> records = split(
      std::string(reinterpret_cast<const char*>(data), size), k_record_end);
  for (std::string arg : split(records[0], '\n')) {
    if (input.args.size() == k_max_args) break;
    arg.erase(std::remove(arg.begin(), arg.end(), '\0'), arg.end());
    if (arg.size() > k_max_name) arg.resize(k_max_name);
    // A ".." could lead the run out of its directory, to files of any size.
    if (arg.find("..") != std::string::npos) arg = "*";
    input.args.push_back(arg);
  }
  for (std::size_t i = 1;
       i < records.size() && input.entries.size() < k_max_files; ++i) {
    std::size_t newline = records[i].find('\n');
    input_entry entry;
    std::string name = records[i].substr(0, newline);
    if (newline != std::string::npos)
      entry.contents = records[i].substr(newline + 1);
    if (!name.empty() && name.back() == '/') {
      entry.kind = input_entry::directory;
    } else if (!name.empty() && name.front() == '@') {
      entry.kind = input_entry::link;
      name.erase(0, 1);
      entry.contents = component(entry.contents);
    }
    entry.name = component(name);
    input.entries.push_back(entry);
  }
  return input;
}

bool make_entries(const std::string& dir, const decoded_input& input) {
  for (const input_entry& entry : input.entries) {
    std::string path = dir + "/" + entry.name;
    switch (entry.kind) {
      case input_entry::directory:
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
        break;
      case input_entry::link:
        if (symlink(entry.contents.c_str(), path.c_str()) != 0 &&
            errno != EEXIST) {
          return false;
        }
        break;
      case input_entry::file: {
        int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
        if (fd < 0) break;  // a directory or link of that name came first
        const char* p = entry.contents.data();
        std::size_t left = entry.contents.size();
        while (left > 0) {
          ssize_t n = write(fd, p, left);
          if (n <= 0) break;
          p += n;
          left -= static_cast<std::size_t>(n);
        }
        close(fd);
        break;
      }
    }
  }
  return true;
}

void remove_tree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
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

std::size_t count_entries(const std::string& dir) {
  std::size_t count = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 &&
          std::strcmp(e->d_name, "..") != 0) {
        ++count;
      }
    }
    closedir(d);
  }
  return count;
}

// A directory of our own for each fuzzing process, holding each run's
// directory; anything else found in it was written outside a run's own.
const std::string& sandbox() {
  static std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/velkor-fuzz-program-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
}

#ifdef VELKOR_LIBFUZZER

// What the wrapped velkor_exit throws: the status the process would have
// ended with.
struct program_exit {
  int status;
};

// True while the program runs in this process: only then does ending the
// process unwind instead.
bool in_run = false;

// Runs the program in this process, its console streams sent to /dev/null
// so that the fuzzer's own report and any sanitizer report stay readable
// on the real ones. Empty, or what failed; *status the run's status.
std::string run_program(const std::string& dir, std::vector<char*>* argv,
                        int* status) {
  std::FILE* real_out = stdout;
  std::FILE* real_err = stderr;
  std::FILE* null_out = std::fopen("/dev/null", "w");
  std::FILE* null_err = std::fopen("/dev/null", "w");
  if (null_out == nullptr || null_err == nullptr)
    return "cannot open /dev/null";
  int home = open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0 || chdir(dir.c_str()) != 0)
    return "cannot enter the run's directory";
  stdout = null_out;
  stderr = null_err;
  in_run = true;
  try {
    *status = velkor_main(static_cast<int>(argv->size() - 1), argv->data());
  } catch (const program_exit& exit) {
    *status = exit.status;
    // What the end of the process would have released.
    reset_run_state();
  }
  in_run = false;
  stdout = real_out;
  stderr = real_err;
  std::fclose(null_out);
  std::fclose(null_err);
  bool back = fchdir(home) == 0;
  close(home);
  if (!back) return "cannot leave the run's directory";
  return {};
}

#else

// Exit status of a child whose run raised a sanitizer report.
constexpr int k_status_sanitizer = 86;
// A run of this many seconds is taken for a hang.
constexpr unsigned k_run_seconds = 30;
// How much of the child's standard error a failure quotes.
constexpr std::size_t k_quoted_err = 4000;

// Fatal errors and the usage text end the program through exit(1).
void child_exit() { _exit(1); }

#ifdef VELKOR_FUZZ_SANITIZED
void child_sanitizer_death() { _exit(k_status_sanitizer); }
#endif

// The child's standard error, an unlinked file of the parent's, read back
// when a run fails.
int child_err_fd = -1;

bool open_child_err() {
  if (child_err_fd >= 0) return true;
  std::string name = sandbox() + ".err";
  child_err_fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  unlink(name.c_str());
  return child_err_fd >= 0;
}

std::string child_err() {
  std::string text;
  char buf[1024];
  off_t at = 0;
  while (text.size() < k_quoted_err) {
    ssize_t n = pread(child_err_fd, buf, sizeof buf, at);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// Runs the program in a forked child, whose standard error is kept for the
// report. Empty, or what failed; *status the run's status.
std::string run_program(const std::string& dir, std::vector<char*>* argv,
                        int* status) {
  if (!open_child_err() || ftruncate(child_err_fd, 0) != 0) {
    return "cannot reset the error file";
  }
  lseek(child_err_fd, 0, SEEK_SET);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
#ifdef VELKOR_FUZZ_SANITIZED
    __sanitizer_set_death_callback(child_sanitizer_death);
#endif
    std::atexit(child_exit);
    std::signal(SIGALRM, SIG_DFL);
    alarm(k_run_seconds);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(child_err_fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(125);
    int code = velkor_main(static_cast<int>(argv->size() - 1), argv->data());
    std::fflush(nullptr);
    _exit(code);
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(wait_status)) {
    return "the run ended by signal " + std::to_string(WTERMSIG(wait_status)) +
           "; its standard error:\n" + child_err();
  }
  *status = WEXITSTATUS(wait_status);
  if (*status == k_status_sanitizer) {
    return "the run raised a sanitizer report:\n" + child_err();
  }
  if (*status != 0 && *status != 1) {
    return "the run exited with " + std::to_string(*status) +
           "; its standard error:\n" + child_err();
  }
  return {};
}

#endif

}  // namespace

#ifdef VELKOR_LIBFUZZER
// velkor_exit itself. Called below, it makes the link fail when the wrap no
// longer takes hold: a program that ended the process through another name
// would take the fuzzer down with the first fatal error.
extern "C" [[noreturn]] void __real_velkor_exit(int status);

// The linker sends the program's calls of velkor_exit here.
extern "C" [[noreturn]] void __wrap_velkor_exit(int status) {
  // Outside a run there is nothing to unwind to.
  if (!in_run) __real_velkor_exit(status);
  throw program_exit{status};
}
#endif

std::string fuzz_program(const std::uint8_t* data, std::size_t size) {
  decoded_input input = decode(data, size);
  const std::string& box = sandbox();
  std::string dir = box + "/run";
  if (mkdir(dir.c_str(), 0777) != 0) return "cannot make the run's directory";
  if (!make_entries(dir, input)) {
    remove_tree(dir);
    return "cannot make the run's files";
  }

  std::vector<std::string> words{"velkor"};
  words.insert(words.end(), input.args.begin(), input.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int status = -1;
  std::string failure = run_program(dir, &argv, &status);
  std::size_t strays = count_entries(box);
  remove_tree(dir);
  if (!failure.empty()) return failure;
  if (status != 0 && status != 1) {
    return "the run ended with status " + std::to_string(status);
  }
  if (strays != 1) return "an entry appeared outside the run's directory";
  return {};
}

VELKOR_FUZZ_ENTRY(fuzz_program)
