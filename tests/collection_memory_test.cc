// The leftover walk when memory runs out at a rescan in a later round: what
// every round before wrote, and the round's own marks, are on standard
// output, whole and in order, before the message. Memory runs out through
// calloc, which this test program replaces: the string pool takes its table
// from it, and the table must grow for the rescan's new path.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/collection.h"
#include "analysis/run_state.h"
#include "analysis/string_pool.h"
#include "platform/console.h"
#include "support/ish_text.h"
#include "support/literal_analysis.h"
#include "support/velkor_run.h"

// AddressSanitizer and ThreadSanitizer have calloc of their own, which must
// not be replaced.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELKOR_OWN_CALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELKOR_OWN_CALLOC 0
#endif
#endif
#ifndef VELKOR_OWN_CALLOC
#define VELKOR_OWN_CALLOC 1
#endif

#if VELKOR_OWN_CALLOC
namespace {
bool calloc_fails = false;
}  // namespace

extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  if (calloc_fails) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

namespace {

// K.%00 gives at the fourth fragment, M.%00 at the sixth, Q.%00 never.
const char* const k_files[] = {"K.%00", "M.%00", "Q.%00"};
const char* const k_ring[] = {"R0.LZH", "R1.LZH", "R2.LZH", "K.LZH",
                              "R4.LZH", "M.LZH",  "R6.LZH"};

void write_files(const std::string& dir) {
  write_file(dir + "/K.%00", ish_range(ish_file_lines("K.LZH", 40, 4), 1, 40));
  write_file(dir + "/M.%00", ish_range(ish_file_lines("M.LZH", 40, 3), 1, 40));
  write_file(dir + "/Q.%00", ish_range(ish_file_lines("Q.LZH", 60, 2), 1, 60));
}

// The ring of k_ring, and in the pool every text that the walk looks up
// before M.%00's rescan: then that rescan is the first to add one.
void set_up_ring() {
  reset_run_state();
  std::vector<fragment_values> values;
  for (const char* name : k_ring) {
    fragment_values v;
    v.path = "L.LOG";
    v.name = name;
    values.push_back(v);
  }
  build_ring(values);
  (void)intern_string("Q.LZH");
  (void)intern_string("K.%00");
}

// Interns new texts until one fails; how many went in.
int fill_pool(int most) {
  int count = 0;
  for (; count < most; ++count) {
    if (intern_string("filler " + std::to_string(count)) == nullptr) break;
  }
  return count;
}

// What the scan of one file writes.
std::string marks_of_file(const std::string& path) {
  ::testing::internal::CaptureStdout();
  scan_file(path.c_str(), 0, "NONE");
  flush_console();
  return ::testing::internal::GetCapturedStdout();
}

struct walk_context {
  int room;  // new texts that fit in the pool before its table must grow
  bool calloc_fails;
};

// The pool filled to one text short of its table's growth, then the walk:
// M.%00's rescan adds its path, and the lookup of its name needs the growth.
void walk_with_the_pool_full(void* context) {
  const auto* c = static_cast<const walk_context*>(context);
  set_up_ring();
  if (fill_pool(c->room) != c->room) _exit(125);
  calloc_fails = c->calloc_fails;
  scan_leftovers();
  flush_console();
  _exit(0);
}

TEST(collection_memory, a_rescan_out_of_memory_ends_the_walk_after_its_marks) {
  std::string dir = make_scratch_dir();
  write_files(dir);
  set_up_ring();
  calloc_fails = true;
  const int room = fill_pool(1 << 20) - 1;
  calloc_fails = false;
  ASSERT_LT(room, 1 << 20);
  ASSERT_GE(room, 0);

  std::string marks[3];
  for (int k = 0; k < 3; ++k) marks[k] = marks_of_file(dir + "/" + k_files[k]);
  ASSERT_GT(marks[2].size(), 10u);
  const std::string all = marks[0] + marks[1] + marks[2];
  const std::string after_k = marks[1] + marks[2];
  // Four rounds of all three, the fourth before K.%00 gives; two of M.%00
  // and Q.%00, the second before M.%00's rescan, where the run ends.
  const std::string until_m = all + all + all + all + after_k + after_k;

  struct memory_case {
    bool calloc_fails;
    int status;
    std::string out;
    std::string err;
  };
  // Without the failure Q.%00 is scanned again at R6.LZH and at the two
  // fragments that the rescans appended: the run ended where the memory ran
  // out.
  const memory_case cases[] = {
      {true, 1, until_m, "\nOut of memory\n"},
      {false, 0, until_m + marks[2] + marks[2] + marks[2], ""},
  };
  for (const memory_case& c : cases) {
    SCOPED_TRACE(c.calloc_fails);
    walk_context context{room, c.calloc_fails};
    run_result r = run_in_child(dir, {}, walk_with_the_pool_full, &context);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
  reset_run_state();
  if (!HasFailure()) remove_tree(dir);
}

}  // namespace

#else

TEST(collection_memory, a_rescan_out_of_memory_ends_the_walk_after_its_marks) {
  GTEST_SKIP() << "calloc is the sanitizer's";
}

#endif
