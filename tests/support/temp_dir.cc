/*
 * Gives a test its own working directory and takes it away again, with helpers for whole-file
 * reads and writes. The path in temp_dir links the two halves: it stays empty when no directory
 * was made, and leaving then does nothing. Problems are reported as test failures, not exceptions
 * or return codes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

temp_dir enter_temp_dir() {
  temp_dir dir;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  pattern += "/velkor-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    return dir;
  }
  dir.path = name.data();
  std::error_code error;
  dir.old_cwd = std::filesystem::current_path(error).string();
  if (chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << dir.path;
  }
  return dir;
}

void leave_temp_dir(temp_dir* dir) {
  if (dir->path.empty()) return;
  if (!dir->old_cwd.empty() && chdir(dir->old_cwd.c_str()) != 0) {
    ADD_FAILURE() << "cannot go back to " << dir->old_cwd;
  }
  // Tested after the change back, so failing to return also keeps the directory.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "test directory kept: %s\n", dir->path.c_str());
  } else {
    std::error_code error;
    std::filesystem::remove_all(dir->path, error);
  }
  dir->path.clear();
}

void write_file(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so the check below also sees errors that appear only then.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return std::string();
  }
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}
