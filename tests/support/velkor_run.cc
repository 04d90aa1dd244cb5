/*
 * Forks children that run the velkor binaries or velkor_main in a given directory, and makes,
 * reads and removes such directories. Working directory, environment and limits are changed after
 * the fork, so the test process keeps its own. Captured runs go through run_forked, which waits
 * for the child; start_velkor neither waits nor captures.
 */
#include "support/velkor_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/run.h"

namespace {

std::string drain(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Forks; the child runs body() with standard output and error captured in
// files (pipes could fill while the parent waits).
template <typename Body>
run_result run_forked(const std::string& dir, Body body) {
  run_result result;
  char out_name[] = "/tmp/velkor-out-XXXXXX";
  char err_name[] = "/tmp/velkor-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  // Text still buffered here would be copied into the child and could be written a second time
  // when the child flushes.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    // Codes 124 to 127 are this harness's own: 124 a limit could not be set, 125 chdir failed, 126
    // body returned, 127 exec failed. _exit skips the exit handlers inherited from the test
    // process.
    if (chdir(dir.c_str()) != 0) _exit(125);
    body();
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // Parent and child share the file offset, which the child's writes left at the end of the text.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  return result;
}

// The pointers lead into *words, which must outlive the result and stay unchanged. The closing
// null is required by execv and is not part of argc.
std::vector<char*> make_argv(std::vector<std::string>* words) {
  std::vector<char*> argv;
  for (std::string& w : *words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Puts NAME=VALUE words into this process's environment.
void set_env_words(const std::vector<std::string>& env_words) {
  for (const std::string& w : env_words) {
    std::string copy = w;
    const std::size_t eq = copy.find('=');
    if (eq == std::string::npos) continue;
    // Cuts at the first equals sign, so A=b=c sets A to b=c.
    copy[eq] = '\0';
    setenv(copy.c_str(), copy.c_str() + eq + 1, 1);
  }
}

}  // namespace

run_result run_velkor(const std::string& dir,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env_words) {
  run_setting setting;
  setting.env = env_words;
  return run_velkor(dir, args, setting);
}

run_result run_velkor(const std::string& dir,
                      const std::vector<std::string>& args,
                      const run_setting& setting) {
  std::vector<std::string> words{VELKOR_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return run_forked(dir, [&words, &setting] {
    set_env_words(setting.env);
    if (setting.file_size_limit >= 0) {
      // An ignored signal stays ignored across execv. The size limit also covers the captured
      // output, which goes to regular files.
      signal(SIGXFSZ, SIG_IGN);
      const auto size = static_cast<rlim_t>(setting.file_size_limit);
      const struct rlimit limit { size, size };
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (setting.open_files_limit >= 0) {
      // A limit of n allows descriptor numbers below n, and the capture files and null_fd,
      // inherited open, already take some of them.
      const auto files = static_cast<rlim_t>(setting.open_files_limit);
      const struct rlimit limit { files, files };
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
    }
    std::vector<char*> argv = make_argv(&words);
    // execv searches no PATH and runs after chdir, so a relative VELKOR_BINARY would be looked up
    // from dir.
    execv(argv[0], argv.data());
    _exit(127);
  });
}

run_result run_report(const std::string& dir,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env_words) {
  std::vector<std::string> words{VELKOR_REPORT_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return run_forked(dir, [&words, &env_words] {
    set_env_words(env_words);
    std::vector<char*> argv = make_argv(&words);
    execv(argv[0], argv.data());
    _exit(127);
  });
}

int start_velkor(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words{VELKOR_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = make_argv(&words);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(125);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The caller has to reap this pid; the codes 125 and 127 reach it through the wait status.
  return pid;
}

run_result run_in_child(const std::string& dir,
                        const std::vector<std::string>& args,
                        void (*setup)(void*), void* context) {
  std::vector<std::string> words{"velkor"};
  words.insert(words.end(), args.begin(), args.end());
  return run_forked(dir, [&] {
    // Runs after the fork, so what setup changes in ordinary memory goes away with the child.
    if (setup != nullptr) setup(context);
    std::vector<char*> argv = make_argv(&words);
    int status = velkor_main(static_cast<int>(words.size()), argv.data());
    // _exit does not flush stdio, so output still buffered would be lost.
    std::fflush(nullptr);
    _exit(status);
  });
}

std::map<std::string, std::string> read_dir_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    std::string path = dir + "/" + e->d_name;
    struct stat st {};
    // lstat does not follow links, so symbolic links are left out along with directories.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files[e->d_name] = read_file(path);
  }
  closedir(d);
  return files;
}

std::string make_scratch_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/velkor-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void remove_tree(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      // Descending into .. would climb out of dir and delete what lies beside it.
      if (std::strcmp(e->d_name, ".") == 0 ||
          std::strcmp(e->d_name, "..") == 0) {
        continue;
      }
      std::string path = dir + "/" + e->d_name;
      struct stat st {};
      // With lstat a link to a directory is unlinked itself and its target left alone.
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
