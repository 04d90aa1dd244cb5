#pragma once
// Runs the real velkor binary, or the program in a forked child, in a
// directory, and reads back what it left there.

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"  // write_file, read_file

struct run_result {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built velkor binary with args in dir; env_words (NAME=VALUE) are
// added to the child's environment.
run_result run_velkor(const std::string& dir,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env_words = {});

// What a child started from the built binary gets besides its arguments.
struct run_setting {
  std::vector<std::string> env;  // NAME=VALUE words added to its environment
  // RLIMIT_FSIZE and RLIMIT_NOFILE (soft and hard) in the child, with
  // SIGXFSZ ignored, so that a write beyond the size fails; -1 leaves the
  // limit as it is.
  long long file_size_limit = -1;
  long long open_files_limit = -1;
};

// run_velkor, the child started as setting says.
run_result run_velkor(const std::string& dir,
                      const std::vector<std::string>& args,
                      const run_setting& setting);

// Runs the built velkor-report binary with args in dir; env_words (NAME=VALUE)
// are added to the child's environment.
run_result run_report(const std::string& dir,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env_words = {});

// Starts the built velkor binary with args in dir, its output thrown away,
// and returns at once: the child's pid, for the caller to wait for or kill.
int start_velkor(const std::string& dir, const std::vector<std::string>& args);

// Runs velkor_main with args in a forked child whose working directory is
// dir, after setup() (for instance arming a fault) has run in the child.
run_result run_in_child(const std::string& dir,
                        const std::vector<std::string>& args,
                        void (*setup)(void*) = nullptr,
                        void* context = nullptr);

// Every regular file of dir (not recursive): name -> contents.
std::map<std::string, std::string> read_dir_files(const std::string& dir);

// A fresh empty directory under the system's temporary directory.
std::string make_scratch_dir();

// Removes dir and everything below it.
void remove_tree(const std::string& dir);
