// Runs one command again and again as a whole process and reports the
// median wall time and the peak resident set of the runs. Before each run
// the working directory can be laid anew from a directory of inputs, by
// hard links, because VELKOR writes and deletes files where it runs.
//
//   velkor_run_timed [--runs N] [--warmup N] [--fresh SRC] [--dir WORK]
//                    [--max-status N] -- COMMAND ARGS...
//
// Prints one line: median_s min_s max_s peak_rss_kib runs. Exits 1 when a
// run fails (ends with a status above N, 0 by default: velkor-report ends
// with 1 when a file is incomplete) or cannot be started.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct options {
  int runs = 5;
  int warmup = 1;
  std::string fresh;   // inputs to link into dir before each run
  std::string dir;     // where the command runs; the current one when empty
  int max_status = 0;  // the highest exit status of a run that went well
  std::vector<char*> command;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "velkor_run_timed: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail("cannot list " + dir);
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

// Empties dir (it holds files only) and links every file of src into it.
void lay_out(const std::string& src, const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) fail("mkdir " + dir);
  for (const std::string& name : entries(dir)) {
    const std::string path = dir + "/" + name;
    if (unlink(path.c_str()) != 0) fail("cannot remove " + path);
  }
  for (const std::string& name : entries(src)) {
    const std::string from = src + "/" + name;
    const std::string to = dir + "/" + name;
    if (link(from.c_str(), to.c_str()) != 0) fail("cannot link " + from);
  }
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct run_result {
  double seconds = 0;
  long peak_rss_kib = 0;
};

run_result run_once(const options& o) {
  run_result r;
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0) _exit(126);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
    execvp(o.command[0], o.command.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  r.seconds = now() - start;
  r.peak_rss_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) > o.max_status) {
    std::fprintf(stderr, "velkor_run_timed: %s ended with status %d\n",
                 o.command[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(1);
  }
  return r;
}

options parse(int argc, char** argv) {
  options o;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) {
      errno = EINVAL;
      fail("missing value after " + arg);
    }
    const char* value = argv[++i];
    if (arg == "--runs") {
      o.runs = std::atoi(value);
    } else if (arg == "--warmup") {
      o.warmup = std::atoi(value);
    } else if (arg == "--fresh") {
      o.fresh = value;
    } else if (arg == "--dir") {
      o.dir = value;
    } else if (arg == "--max-status") {
      o.max_status = std::atoi(value);
    } else {
      errno = EINVAL;
      fail("unknown option " + arg);
    }
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  o.command.push_back(nullptr);
  if (o.command.size() < 2 || o.runs < 1 ||
      (!o.fresh.empty() && o.dir.empty())) {
    errno = EINVAL;
    fail(
        "usage: velkor_run_timed [--runs N] [--warmup N] [--fresh SRC --dir "
        "WORK] -- COMMAND ARGS...");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const options o = parse(argc, argv);
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < o.warmup + o.runs; ++i) {
    if (!o.fresh.empty()) lay_out(o.fresh, o.dir);
    const run_result r = run_once(o);
    if (i < o.warmup) continue;
    times.push_back(r.seconds);
    peak = std::max(peak, r.peak_rss_kib);
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  const double median =
      n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::printf("%.6f %.6f %.6f %ld %zu\n", median, times.front(), times.back(),
              peak, n);
  return 0;
}
