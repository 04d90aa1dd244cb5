// One run at a time in a directory: a second run waits for the first.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/ish_text.h"
#include "support/velkor_run.h"

namespace {

TEST(dir_lock, a_run_waits_while_another_holds_the_directory) {
  std::string dir = make_scratch_dir();
  std::vector<std::string> lines = ish_file_lines("A.LZH", 100);
  write_file(dir + "/JAN.LOG", menu_text() + ish_range(lines, 1, 100));

  // Stand in for a run in progress by holding the lock ourselves.
  int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(125);
    execl(VELKOR_BINARY, VELKOR_BINARY, "JAN", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run did not wait";
  EXPECT_EQ(read_dir_files(dir).size(), 1u) << "the run wrote while waiting";

  close(held);  // releases the lock
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_dir_files(dir).at("A.ISH"), ish_range(lines, 1, 100));
  remove_tree(dir);
}

}  // namespace
