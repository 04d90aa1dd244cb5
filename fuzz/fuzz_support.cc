/*
 * Gives the fuzz targets one scratch file per process and turns a failed check into an abort. The
 * file is created on the first call, rewritten under the same path for each input, and unlinked at
 * normal exit.
 */
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_targets.h"

namespace {

std::string scratch_path;
int scratch_fd = -1;

void remove_scratch() {
  if (!scratch_path.empty()) unlink(scratch_path.c_str());
}

}  // namespace

const char* fuzz_scratch_file(const std::uint8_t* data, std::size_t size) {
  if (scratch_fd < 0) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/velkor-fuzz-XXXXXX";
    // mkstemp replaces the X characters in place, so pattern holds the real path afterwards.
    scratch_fd = mkstemp(pattern.data());
    if (scratch_fd < 0) {
      std::perror("velkor fuzz: scratch file");
      std::abort();
    }
    scratch_path = pattern;
    std::atexit(remove_scratch);
  }
  // Emptied first, so that a shorter input keeps no tail of a longer one before it.
  if (ftruncate(scratch_fd, 0) != 0) std::abort();
  std::size_t done = 0;
  // pwrite may take fewer bytes than asked, so the rest is written from done onwards.
  while (done < size) {
    ssize_t n =
        pwrite(scratch_fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  return scratch_path.c_str();
}

void fuzz_check(const std::string& failure) {
  if (failure.empty()) return;
  std::fprintf(stderr, "velkor fuzz: %s\n", failure.c_str());
  std::abort();
}

#ifdef VELKOR_LIBFUZZER
#include <fcntl.h>

// Progress marks would bury the fuzzer's own report on the terminal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, 1);
  return 0;
}
#endif
