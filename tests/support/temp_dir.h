#pragma once
// Every test that touches the disk runs in a fresh directory of its own,
// which is removed afterwards unless the test failed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

struct temp_dir {
  std::string path;     // absolute path of the fresh directory
  std::string old_cwd;  // where the test was before entering it
};

// Makes a fresh directory under $TMPDIR (or /tmp) and makes it the current
// one. Fails the test when that is impossible.
temp_dir enter_temp_dir();

// Goes back to the old directory and removes the fresh one with everything in
// it; when the current test has failed, keeps it and says where it is.
void leave_temp_dir(temp_dir* dir);

// Writes a file with exactly these bytes, replacing it when it exists.
void write_file(const std::string& path, std::string_view contents);

// All bytes of a file; empty when it cannot be read (the test fails).
std::string read_file(const std::string& path);

// A fixture that runs each test in its own temporary directory.
class temp_dir_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = enter_temp_dir();
    ASSERT_FALSE(HasFailure()) << "no test directory";
  }
  void TearDown() override { leave_temp_dir(&dir_); }

  temp_dir dir_;
};
