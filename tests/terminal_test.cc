// Standard output on a terminal and off it, through the real binary: on a
// terminal every mark shows at once and the streams interleave as written;
// redirected to a file, standard output arrives only when the run ends.
//
// The run scans A.LOG (seven separator marks), then opens the FIFO F.LOG,
// where it waits until the test lets it go on, then fails on S.LOG, a socket
// that no one can open. While it waits, the test looks at what has arrived.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/ish_text.h"
#include "support/velkor_run.h"

namespace {

constexpr std::chrono::seconds k_patience{20};

const std::string k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";
const std::string k_marks = "Scan.......";
const std::string k_fatal = "\nCan't open input file (S.LOG)\n";

// All bytes of a file; empty when it cannot be read.
std::string file_text(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// A terminal turns each "\n" into CR LF on the way out.
std::string on_terminal(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

struct scenario {
  std::string dir = make_scratch_dir();

  scenario() {
    std::vector<std::string> lines = ish_file_lines("A.LZH", 100);
    write_file(dir + "/A.LOG",
               menu_text(3) + ish_range(lines, 1, 100) + menu_text(2));
    EXPECT_EQ(mkfifo((dir + "/F.LOG").c_str(), 0600), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/S.LOG";
    EXPECT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  ~scenario() { remove_tree(dir); }
  scenario(const scenario&) = delete;
  scenario& operator=(const scenario&) = delete;

  // Runs in the child: velkor A F S here.
  [[noreturn]] void exec_velkor() const {
    if (chdir(dir.c_str()) != 0) _exit(125);
    execl(VELKOR_BINARY, VELKOR_BINARY, "A", "F", "S", nullptr);
    _exit(127);
  }

  // Waits until the run has opened the FIFO to read it, so that it has
  // written everything A.LOG gives; the returned end holds it there until
  // closed. -1 when the run ended or the wait took too long.
  int meet_at_fifo(pid_t pid) const {
    std::string fifo = dir + "/F.LOG";
    auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (std::chrono::steady_clock::now() < deadline) {
      // Opening to write without blocking fails while no one reads.
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) return fd;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
};

// Appends what a terminal or pipe has for us, waiting at most until
// deadline. False when the other side is closed or time is up.
bool read_some(int fd, std::string* text,
               std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  // A terminal whose far side is closed reports EIO.
  if (n <= 0) return false;
  text->append(buf, static_cast<std::size_t>(n));
  return true;
}

// The exit status of the run; a run still going after a while is ended
// (it is the test's own child) and gives -1.
int reap(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + k_patience;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(terminal, marks_show_at_once_and_streams_keep_their_order) {
  scenario s;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave_name = ptsname(master);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Both outputs on the terminal, which becomes the controlling one.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(124);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    s.exec_velkor();
  }

  int fifo = s.meet_at_fifo(pid);
  ASSERT_GE(fifo, 0) << "the run never reached F.LOG";
  // The run now waits inside F.LOG: what it wrote must arrive by itself.
  std::string seen;
  std::string before = on_terminal(k_banner + k_marks);
  auto deadline = std::chrono::steady_clock::now() + k_patience;
  while (seen.size() < before.size() && read_some(master, &seen, deadline)) {
  }
  EXPECT_EQ(seen, before) << "marks held back while the run goes on";

  close(fifo);
  while (
      read_some(master, &seen, std::chrono::steady_clock::now() + k_patience)) {
  }
  close(master);
  EXPECT_EQ(reap(pid), 1);
  EXPECT_EQ(seen, on_terminal(k_banner + k_marks + k_fatal));
}

TEST(terminal, redirected_output_arrives_when_the_run_ends) {
  scenario s;
  std::string out_path = s.dir + "/out.txt";
  int out = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    s.exec_velkor();
  }
  close(err_pipe[1]);

  int fifo = s.meet_at_fifo(pid);
  ASSERT_GE(fifo, 0) << "the run never reached F.LOG";
  // Everything of A.LOG has been written by now, but into the buffer.
  EXPECT_EQ(file_text(out_path), "");
  close(fifo);

  std::string err;
  auto deadline = std::chrono::steady_clock::now() + k_patience;
  while (read_some(err_pipe[0], &err, deadline)) {
  }
  close(err_pipe[0]);
  EXPECT_EQ(reap(pid), 1);
  EXPECT_EQ(err, k_banner + k_fatal);
  // Flushed on the way out, before the message.
  EXPECT_EQ(file_text(out_path), k_marks);
  close(out);
}

}  // namespace
