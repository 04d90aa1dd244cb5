#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/current_dir.h"
#include "platform/dir_search.h"
#include "platform/fault.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "support/temp_dir.h"

namespace {

using files_test = temp_dir_test;

constexpr std::size_t k_buffer = k_input_buffer_size;

// A byte that depends on its position, so that a byte from the wrong place
// shows.
char byte_at(std::int64_t pos) {
  return static_cast<char>((pos * 7 + pos / 251) & 0xFF);
}

std::string pattern_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = byte_at(static_cast<std::int64_t>(i));
  }
  return bytes;
}

bool is_symlink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// ---- Output files ----

TEST_F(files_test, WritesBytesAsGivenAndNewlinesUnchanged) {
  const std::string text(
      "a\nb\r\n\0\xFF\x1A"
      "end\n",
      12);
  output_file out;
  ASSERT_TRUE(create_output(&out, "out"));
  ASSERT_TRUE(write_output(&out, text.data(), text.size()));
  ASSERT_TRUE(close_output(&out));
  EXPECT_EQ(out.fd, -1);
  EXPECT_EQ(out.buf, nullptr);
  EXPECT_EQ(read_file("out"), text);
}

TEST_F(files_test, WritesEveryByteWhateverTheChunkSize) {
  const std::string data = pattern_bytes(5 * k_output_buffer_size + 17);
  const std::size_t chunks[] = {1,
                                7,
                                k_output_buffer_size - 1,
                                k_output_buffer_size,
                                k_output_buffer_size + 1,
                                3 * k_output_buffer_size + 5,
                                data.size()};
  for (std::size_t chunk : chunks) {
    std::string name = "out" + std::to_string(chunk);
    output_file out;
    ASSERT_TRUE(create_output(&out, name.c_str()));
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      std::size_t n = std::min(chunk, data.size() - at);
      ASSERT_TRUE(write_output(&out, data.data() + at, n)) << chunk;
    }
    ASSERT_TRUE(sync_output(&out));
    ASSERT_TRUE(close_output(&out));
    EXPECT_TRUE(read_file(name) == data) << "chunk " << chunk;
  }
}

TEST_F(files_test, CreatesWithModeLessTheUmask) {
  for (bool unnamed : {false, true}) {
    const char* path = unnamed ? "unnamed" : "out";
    mode_t old = umask(027);
    output_file out;
    bool created =
        unnamed ? create_unnamed_output(&out, path) : create_output(&out, path);
    umask(old);
    ASSERT_TRUE(created) << path;
    ASSERT_TRUE(close_output(&out)) << path;
    struct stat info;
    ASSERT_EQ(stat(path, &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0640u) << path;
  }
}

struct taken_case {
  const char* what;
  void (*make)();
};

TEST_F(files_test, ExclusiveCreateRefusesEveryExistingEntry) {
  const taken_case cases[] = {
      {"file", [] { write_file("out", "old"); }},
      {"directory", [] { ASSERT_EQ(mkdir("out", 0777), 0); }},
      {"dangling link", [] { ASSERT_EQ(symlink("target", "out"), 0); }},
      {"link to a file",
       [] {
         write_file("target", "old");
         ASSERT_EQ(symlink("target", "out"), 0);
       }},
  };
  for (const taken_case& c : cases) {
    for (bool unnamed : {false, true}) {
      SCOPED_TRACE(unnamed ? "made without an entry" : "made with its entry");
      temp_dir inner = enter_temp_dir();
      c.make();
      output_file out;
      const bool created = unnamed ? create_unnamed_output(&out, "out")
                                   : create_output(&out, "out");
      if (created) {
        // Only a file made without an entry gets here: the name is refused
        // when it is given.
        EXPECT_TRUE(unnamed) << c.what;
        ASSERT_TRUE(write_output(&out, "new", 3)) << c.what;
        EXPECT_FALSE(close_output(&out)) << c.what;
      }
      EXPECT_EQ(errno, EEXIST) << c.what;
      EXPECT_EQ(out.fd, -1) << c.what;
      EXPECT_EQ(out.buf, nullptr) << c.what;
      // Nothing written through a link, nothing made at its target.
      if (is_symlink("out")) {
        EXPECT_EQ(entry_exists("target"),
                  std::string(c.what) != "dangling link")
            << c.what;
      }
      if (entry_exists("target")) {
        EXPECT_EQ(read_file("target"), "old") << c.what;
      }
      leave_temp_dir(&inner);
    }
  }
}

TEST_F(files_test, RenameNeverReplacesATarget) {
  write_file("from", "new");
  write_file("taken", "old");
  ASSERT_EQ(symlink("nowhere", "link"), 0);

  EXPECT_FALSE(rename_no_replace("from", "taken"));
  EXPECT_EQ(read_file("from"), "new");
  EXPECT_EQ(read_file("taken"), "old");

  EXPECT_FALSE(rename_no_replace("from", "link"));
  EXPECT_TRUE(is_symlink("link"));
  EXPECT_FALSE(entry_exists("nowhere"));
  EXPECT_EQ(read_file("from"), "new");

  EXPECT_FALSE(rename_no_replace("missing", "free"));
  EXPECT_FALSE(entry_exists("free"));

  EXPECT_TRUE(rename_no_replace("from", "free"));
  EXPECT_FALSE(entry_exists("from"));
  EXPECT_EQ(read_file("free"), "new");
}

// How a file made by create_unnamed_output is finished, and the one entry
// it must end under, holding every byte written.
struct naming_case {
  const char* what;
  void (*before)();        // makes entries in the way, arms faults
  const char* final_path;  // given to name_output; null: none
  bool for_naming;         // closed by close_output_for_naming
  bool close_ok;           // what that close returns
  naming named;            // what name_output returns
  const char* ends_under;
};

TEST_F(files_test, FileMadeWithoutAnEntryEndsUnderOneName) {
  const naming_case cases[] = {
      {"closed", [] {}, nullptr, false, true, naming::as_path, "out"},
      {"given its final name", [] {}, "final", true, true, naming::as_final,
       "final"},
      {"given no final name", [] {}, nullptr, true, true, naming::as_path,
       "out"},
      {"final name taken", [] { write_file("final", "old"); }, "final", true,
       true, naming::as_path, "out"},
      {"final name a dangling link",
       [] { ASSERT_EQ(symlink("nowhere", "final"), 0); }, "final", true, true,
       naming::as_path, "out"},
      {"naming fails", [] { set_fault(fault_op::rename, 1); }, "final", true,
       true, naming::as_path, "out"},
      {"closing fails", [] { set_fault(fault_op::close, 1); }, "final", true,
       false, naming::as_path, "out"},
  };
  const std::string data = pattern_bytes(3 * k_output_buffer_size + 5);
  for (const naming_case& c : cases) {
    temp_dir inner = enter_temp_dir();
    reset_faults();
    c.before();
    output_file out;
    ASSERT_TRUE(create_unnamed_output(&out, "out")) << c.what;
    ASSERT_TRUE(write_output(&out, data.data(), data.size())) << c.what;
    if (c.for_naming) {
      EXPECT_EQ(close_output_for_naming(&out), c.close_ok) << c.what;
      if (c.close_ok) {
        EXPECT_EQ(name_output(&out, "out", c.final_path), c.named) << c.what;
      }
    } else {
      EXPECT_TRUE(close_output(&out)) << c.what;
    }
    EXPECT_EQ(out.fd, -1) << c.what;
    EXPECT_EQ(out.buf, nullptr) << c.what;
    EXPECT_EQ(read_file(c.ends_under), data) << c.what;
    const std::string other =
        std::string(c.ends_under) == "out" ? "final" : "out";
    if (is_symlink("final")) {
      EXPECT_FALSE(entry_exists("nowhere")) << c.what;
    } else if (other == "final" && entry_exists("final")) {
      EXPECT_EQ(read_file("final"), "old") << c.what;
    } else {
      EXPECT_FALSE(entry_exists(other)) << c.what;
    }
    leave_temp_dir(&inner);
  }
  reset_faults();
}

// The file is named through its descriptor's number; spelt wrong, that
// number may be another open file's. Other files are held open until the
// output's number has two digits whose reverse is one of theirs.
TEST_F(files_test, FileMadeWithoutAnEntryIsNamedThroughItsOwnDescriptor) {
  const auto reversed = [](int n) {
    int r = 0;
    for (; n != 0; n /= 10) r = r * 10 + n % 10;
    return r;
  };
  write_file("decoy", "decoy");
  std::vector<int> held;
  for (;;) {
    const int fd = open("decoy", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    const int next = fd + 1;
    if (next >= 10 && reversed(next) < next && reversed(next) >= held[0]) {
      break;
    }
  }
  const std::string data = pattern_bytes(2 * k_output_buffer_size + 7);
  output_file out;
  ASSERT_TRUE(create_unnamed_output(&out, "out"));
  EXPECT_GE(out.fd, 10);
  ASSERT_TRUE(write_output(&out, data.data(), data.size()));
  ASSERT_TRUE(close_output_for_naming(&out));
  EXPECT_EQ(name_output(&out, "out", "final"), naming::as_final);
  EXPECT_EQ(read_file("final"), data);
  EXPECT_FALSE(entry_exists("out"));
  for (int fd : held) close(fd);
}

TEST_F(files_test, RemovesFilesAndSyncsTheDirectory) {
  write_file("gone", "x");
  EXPECT_TRUE(remove_file("gone"));
  EXPECT_FALSE(entry_exists("gone"));
  EXPECT_FALSE(remove_file("gone"));
  EXPECT_TRUE(sync_current_dir());
}

// ---- Input files ----

TEST_F(files_test, ReadsEveryByteThenReportsTheEnd) {
  const std::size_t size = 3 * k_buffer + 123;
  write_file("in", pattern_bytes(size));
  input_file in;
  ASSERT_TRUE(open_input(&in, "in"));
  for (std::size_t i = 0; i < size; ++i) {
    int c = get_input(&in);
    ASSERT_EQ(c,
              static_cast<unsigned char>(byte_at(static_cast<std::int64_t>(i))))
        << "at " << i;
    if (i % 4099 == 0) {
      std::int64_t pos = -1;
      ASSERT_TRUE(tell_input(&in, &pos));
      ASSERT_EQ(pos, static_cast<std::int64_t>(i + 1));
    }
  }
  EXPECT_FALSE(in.eof);
  EXPECT_EQ(get_input(&in), -1);
  EXPECT_TRUE(in.eof);
  EXPECT_FALSE(in.error);
  EXPECT_EQ(get_input(&in), -1);
  std::int64_t pos = -1;
  ASSERT_TRUE(tell_input(&in, &pos));
  EXPECT_EQ(pos, static_cast<std::int64_t>(size));
  close_input(&in);
  EXPECT_EQ(in.fd, -1);
  EXPECT_EQ(in.buf, nullptr);
}

TEST_F(files_test, EmptyFileEndsAtOnce) {
  write_file("in", "");
  input_file in;
  ASSERT_TRUE(open_input(&in, "in"));
  EXPECT_EQ(get_input(&in), -1);
  EXPECT_TRUE(in.eof);
  EXPECT_FALSE(in.error);
  close_input(&in);
}

TEST_F(files_test, OpenFailsOnAMissingFile) {
  input_file in;
  EXPECT_FALSE(open_input(&in, "missing"));
  EXPECT_EQ(in.fd, -1);
  close_input(&in);
}

TEST_F(files_test, ReadErrorIsNotTheEnd) {
  // Reading a directory fails with an error, not with the end of the file.
  ASSERT_EQ(mkdir("dir", 0777), 0);
  input_file in;
  ASSERT_TRUE(open_input(&in, "dir"));
  EXPECT_EQ(get_input(&in), -1);
  EXPECT_TRUE(in.error);
  EXPECT_TRUE(in.eof);
  clear_input(&in);
  EXPECT_FALSE(in.error);
  EXPECT_FALSE(in.eof);
  close_input(&in);
}

TEST_F(files_test, SeeksInsideAndOutsideTheBuffer) {
  const std::int64_t size = 4 * static_cast<std::int64_t>(k_buffer) + 321;
  write_file("in", pattern_bytes(static_cast<std::size_t>(size)));
  const std::int64_t k = static_cast<std::int64_t>(k_buffer);
  // After k_buffer + 10 bytes the buffer holds [k_buffer, 2K) and the next byte
  // is k_buffer + 10.
  const std::int64_t targets[] = {k + 10,   k + 5,     k,          2 * k - 1,
                                  2 * k,    2 * k + 1, k - 1,      0,
                                  size - 1, size,      size + 100, 3 * k + 7};
  for (std::int64_t target : targets) {
    input_file in;
    ASSERT_TRUE(open_input(&in, "in"));
    for (std::int64_t i = 0; i < k + 10; ++i) ASSERT_NE(get_input(&in), -1);
    ASSERT_TRUE(seek_input(&in, target)) << target;
    std::int64_t pos = -1;
    ASSERT_TRUE(tell_input(&in, &pos));
    EXPECT_EQ(pos, target);
    // Read on across at least one buffer boundary.
    for (std::int64_t at = target; at < target + k + 50; ++at) {
      int c = get_input(&in);
      if (at >= size) {
        ASSERT_EQ(c, -1) << "seek " << target << " at " << at;
        EXPECT_TRUE(in.eof);
        break;
      }
      ASSERT_EQ(c, static_cast<unsigned char>(byte_at(at)))
          << "seek " << target << " at " << at;
    }
    EXPECT_FALSE(in.error);
    close_input(&in);
  }
}

TEST_F(files_test, SeekClearsTheEndOfFile) {
  write_file("in", "abc");
  input_file in;
  ASSERT_TRUE(open_input(&in, "in"));
  while (get_input(&in) != -1) {
  }
  ASSERT_TRUE(in.eof);
  ASSERT_TRUE(seek_input(&in, 1));
  EXPECT_FALSE(in.eof);
  EXPECT_EQ(get_input(&in), 'b');
  EXPECT_FALSE(seek_input(&in, -1));
  EXPECT_TRUE(in.error);
  close_input(&in);
}

TEST_F(files_test, FillKeepsUnreadBytesForLookingAhead) {
  const std::size_t size = 3 * k_buffer;
  write_file("in", pattern_bytes(size));
  input_file in;
  ASSERT_TRUE(open_input(&in, "in"));
  ASSERT_TRUE(fill_input(&in));
  ASSERT_EQ(in.len, k_buffer);
  in.cur = k_buffer - 3;  // three bytes left unread
  ASSERT_TRUE(fill_input(&in));
  std::int64_t pos = -1;
  ASSERT_TRUE(tell_input(&in, &pos));
  EXPECT_EQ(pos, static_cast<std::int64_t>(k_buffer - 3));
  EXPECT_EQ(in.buf_pos + static_cast<std::int64_t>(in.cur), pos);
  ASSERT_GT(in.len - in.cur, 3u);
  for (std::size_t i = in.cur; i < in.len; ++i) {
    ASSERT_EQ(in.buf[i], byte_at(in.buf_pos + static_cast<std::int64_t>(i)))
        << "at " << i;
  }
  close_input(&in);
}

TEST_F(files_test, PositionsBeyondFourGibibytes) {
  const std::int64_t far = (std::int64_t{5} << 30) + 3;
  const std::int64_t mid = (std::int64_t{3} << 30) + 1;
  int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "M", 1, static_cast<off_t>(mid)), 1);
  ASSERT_EQ(pwrite(fd, "Z", 1, static_cast<off_t>(far)), 1);
  close(fd);
  input_file in;
  ASSERT_TRUE(open_input(&in, "big"));
  ASSERT_TRUE(seek_input(&in, far));
  EXPECT_EQ(get_input(&in), 'Z');
  std::int64_t pos = -1;
  ASSERT_TRUE(tell_input(&in, &pos));
  EXPECT_EQ(pos, far + 1);
  EXPECT_EQ(get_input(&in), -1);
  ASSERT_TRUE(seek_input(&in, mid));
  EXPECT_EQ(get_input(&in), 'M');
  EXPECT_EQ(get_input(&in), 0);
  close_input(&in);
}

// ---- Input files kept open between openings ----

using cache_test = temp_dir_test;

// Open descriptors of this process.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++n;
  }
  return n;
}

// Reads n bytes from at through file; "" when they are the file's bytes
// (pattern_bytes from shift on), else where they are not.
std::string check_bytes(input_file* in, std::int64_t size, std::int64_t at,
                        std::int64_t n, std::int64_t shift = 0) {
  if (!seek_input(in, at)) return "seek failed";
  for (std::int64_t p = at; p < at + n; ++p) {
    int c = get_input(in);
    if (p >= size) return c == -1 && in->eof && !in->error ? "" : "no end";
    if (c != static_cast<unsigned char>(byte_at(p + shift))) {
      return "wrong byte at " + std::to_string(p);
    }
  }
  return "";
}

// Openings of several paths, again and again, and two of one path at once:
// each reads the file's own bytes wherever it goes, as a fresh opening does,
// and after an opening that met the end of the file the next starts clean.
TEST_F(cache_test, KeptDescriptorsReadAsFreshOpenings) {
  const std::int64_t k = static_cast<std::int64_t>(k_buffer);
  const std::int64_t size = 3 * k + 123;
  write_file("a", pattern_bytes(static_cast<std::size_t>(size)));
  write_file("b", pattern_bytes(static_cast<std::size_t>(size)).substr(1));
  write_file("c", pattern_bytes(static_cast<std::size_t>(size)));
  struct reading {
    const char* path;
    std::int64_t at;
    std::int64_t n;
  };
  // Consecutive openings of one path find the bytes the last one read
  // still at hand: inside them, at their edges, before and after them, and
  // an opening that reads from the start without moving (at -1).
  const reading readings[] = {
      {"a", 0, 100},      {"c", k + 5, 2 * k}, {"a", 2 * k - 3, k + 200},
      {"a", 17, 4000},    {"a", 4016, 10},     {"a", 4017, 10},
      {"a", 16, 1},       {"c", 0, size + 1},  {"c", size - 10, 50},
      {"a", size - 1, 5}, {"a", k, 10},        {"a", -1, 10},
      {"a", k + 2, 5},    {"c", 3, 1},         {"c", 2, k},
      {"c", -1, 5},       {"c", 1, 5},
  };
  input_cache cache;
  for (const reading& r : readings) {
    input_file in;
    ASSERT_TRUE(open_cached_input(&cache, &in, r.path)) << r.path;
    std::int64_t pos = -1;
    ASSERT_TRUE(tell_input(&in, &pos));
    EXPECT_EQ(pos, 0);
    if (r.at < 0) {
      for (std::int64_t p = 0; p < r.n; ++p) {
        EXPECT_EQ(get_input(&in), static_cast<unsigned char>(byte_at(p)));
      }
      release_cached_input(&cache, &in);
      continue;
    }
    EXPECT_EQ(check_bytes(&in, size, r.at, r.n), "") << r.path << " " << r.at;
    EXPECT_FALSE(in.error);
    release_cached_input(&cache, &in);
    EXPECT_EQ(in.fd, -1);
    EXPECT_EQ(in.buf, nullptr);
  }
  // "b" lies one byte earlier: opened between two openings of "a", it must
  // not be read through a's descriptor nor a through its.
  for (int round = 0; round < 3; ++round) {
    input_file a;
    input_file b;
    ASSERT_TRUE(open_cached_input(&cache, &a, "a"));
    ASSERT_TRUE(open_cached_input(&cache, &b, "b"));
    input_file a2;
    ASSERT_TRUE(open_cached_input(&cache, &a2, "a"));
    for (std::int64_t at = 0; at < 2 * k; at += k / 3) {
      EXPECT_EQ(check_bytes(&a, size, at, 300), "") << at;
      EXPECT_EQ(check_bytes(&a2, size, 2 * k - at, 300), "") << at;
      ASSERT_TRUE(seek_input(&b, at));
      EXPECT_EQ(get_input(&b), static_cast<unsigned char>(byte_at(at + 1)));
    }
    release_cached_input(&cache, &a2);
    release_cached_input(&cache, &b);
    release_cached_input(&cache, &a);
  }
  EXPECT_EQ(cache.kept.size(), 3u);
  close_input_cache(&cache);
}

// Beyond its limit the cache closes the descriptor given back longest ago;
// one in use stays, and reads on where it must read again. Closing the
// cache leaves no descriptor open.
TEST_F(cache_test, KeepsAtMostItsLimitAndClosesThemAll) {
  // Each file its own bytes, so that a descriptor of another shows.
  const std::int64_t size = 5000;
  const char* const paths[] = {"p0", "p1", "p2", "p3", "p4"};
  for (std::size_t i = 0; i < 5; ++i) {
    write_file(paths[i],
               pattern_bytes(static_cast<std::size_t>(size) + i * 1000)
                   .substr(i * 1000));
  }
  const std::int64_t held_size = 600000;
  write_file("held",
             pattern_bytes(static_cast<std::size_t>(held_size) + 7).substr(7));
  const std::size_t before = open_descriptors();
  input_cache cache;
  cache.limit = 2;
  cache.limit_known = true;
  input_file held;
  ASSERT_TRUE(open_cached_input(&cache, &held, "held"));
  for (int round = 0; round < 3; ++round) {
    for (std::int64_t i : {1, 2, 3, 4, 0}) {
      const char* path = paths[i];
      input_file in;
      ASSERT_TRUE(open_cached_input(&cache, &in, path)) << path;
      EXPECT_EQ(check_bytes(&in, size, 4000 - round * 100, 2000, i * 1000), "")
          << path;
      release_cached_input(&cache, &in);
      EXPECT_LE(cache.kept.size(), 2u);
      EXPECT_LE(open_descriptors(), before + 2) << path;
      // Far from what it read last: read again through its descriptor.
      EXPECT_EQ(check_bytes(&held, held_size, (i % 2) * 400000 + round, 100, 7),
                "")
          << path;
    }
  }
  release_cached_input(&cache, &held);
  close_input_cache(&cache);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(cache.kept.empty());
}

// The cache may know a path again by the address it was asked for at, but
// the text there decides: the same text at another address finds the same
// descriptor, and other text at a known address its own file. Asked for
// from a buffer rewritten with each path, from a copy that stays put, and
// from a fresh copy; enough paths that the table of addresses grows, and
// with a low limit that closes some of them on the way.
TEST_F(cache_test, TheTextAtAnAddressDecidesNotTheAddress) {
  constexpr std::size_t k_paths = 300;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < k_paths; ++i) {
    paths.push_back("f" + std::to_string(i));
    write_file(paths.back(), "in " + paths.back());
  }
  for (const std::size_t limit : {k_paths, std::size_t{7}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    input_cache cache;
    cache.limit = limit;
    cache.limit_known = true;
    char rewritten[16];
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < k_paths; ++i) {
        const std::string fresh = paths[i];
        std::snprintf(rewritten, sizeof rewritten, "%s", paths[i].c_str());
        const char* const ways[] = {rewritten, paths[i].c_str(), fresh.c_str()};
        for (const char* path : ways) {
          input_file in;
          ASSERT_TRUE(open_cached_input(&cache, &in, path)) << path;
          std::string text;
          for (int c; (c = get_input(&in)) != -1;) {
            text.push_back(static_cast<char>(c));
          }
          EXPECT_EQ(text, "in " + paths[i]) << round;
          release_cached_input(&cache, &in);
        }
      }
      EXPECT_EQ(cache.kept.size(), limit);
    }
    close_input_cache(&cache);
  }
}

// A cache whose limit is not set takes the default one at its first
// opening, and keeps some descriptors by it.
TEST_F(cache_test, AnUnsetLimitIsTheDefaultOne) {
  write_file("in", pattern_bytes(100));
  const std::size_t limit = input_cache_default_limit();
  EXPECT_GT(limit, 0u);
  input_cache cache;
  input_file in;
  ASSERT_TRUE(open_cached_input(&cache, &in, "in"));
  release_cached_input(&cache, &in);
  EXPECT_TRUE(cache.limit_known);
  EXPECT_EQ(cache.limit, limit);
  EXPECT_EQ(cache.kept.size(), 1u);
  close_input_cache(&cache);
}

// Every opening counts for the fault seam, kept descriptor or not, and one
// that fails leaves the kept descriptor as it was. A missing path fails as
// open_input fails; a file that is not a regular one is read but not kept.
TEST_F(cache_test, OpeningsFailAsFreshOnesDo) {
  write_file("in", pattern_bytes(3000));
  input_cache cache;
  input_file in;
  ASSERT_TRUE(open_cached_input(&cache, &in, "in"));
  release_cached_input(&cache, &in);
  reset_faults();
  set_fault(fault_op::open, 1);
  errno = 0;
  EXPECT_FALSE(open_cached_input(&cache, &in, "in"));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(in.fd, -1);
  EXPECT_EQ(fault_calls(fault_op::open), 1);
  ASSERT_TRUE(open_cached_input(&cache, &in, "in"));
  EXPECT_EQ(check_bytes(&in, 3000, 1000, 3000), "");
  release_cached_input(&cache, &in);
  EXPECT_EQ(fault_calls(fault_op::open), 2);
  reset_faults();

  errno = 0;
  EXPECT_FALSE(open_cached_input(&cache, &in, "missing"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(in.fd, -1);
  ASSERT_TRUE(open_cached_input(&cache, &in, "/dev/null"));
  EXPECT_EQ(get_input(&in), -1);
  EXPECT_TRUE(in.eof);
  EXPECT_FALSE(in.error);
  release_cached_input(&cache, &in);
  EXPECT_EQ(cache.kept.size(), 1u);
  close_input_cache(&cache);
}

// ---- The fault seam ----

// Reading on and on, with a few bytes left unread before each refill: the
// buffer holds what a buffer of exactly k_input_buffer_room bytes, moved
// down at every refill that needs room, would hold (the same reads, the
// same positions, the history before the next byte), and a seek back into
// that history needs no read.
TEST_F(files_test, ReadingOnKeepsWhatARoomOfItsOwnWouldKeep) {
  constexpr std::size_t k_history = 32 * 1024;
  constexpr std::size_t k_most = k_input_buffer_room - k_history;
  const std::size_t size = 40 * k_input_buffer_room + 4321;
  write_file("in", pattern_bytes(size));
  input_file in;
  ASSERT_TRUE(open_input(&in, "in"));
  // The room alone, as a reference: file offset of its first byte, bytes
  // held, next byte, size of the next read.
  std::int64_t pos = 0;
  std::size_t len = 0, cur = 0, want = k_buffer;
  int wrapped = 0;
  for (std::size_t round = 0;; ++round) {
    const std::size_t unread = round % 5 == 0 ? 0 : (round * 7919) % 60000;
    const std::size_t left = len - cur < unread ? len - cur : unread;
    cur = len - left;
    in.cur = cur;
    if (k_input_buffer_room - len < want) {
      const std::size_t from = cur > k_history ? cur - k_history : 0;
      pos += static_cast<std::int64_t>(from);
      len -= from;
      cur -= from;
    }
    const std::size_t room = k_input_buffer_room - len;
    const std::size_t read =
        std::min({want, room, size - (static_cast<std::size_t>(pos) + len)});
    const bool more = fill_input(&in);
    ASSERT_EQ(more, read != 0) << "round " << round;
    if (!more) break;
    len += read;
    want = want < k_most / 2 ? want * 2 : k_most;
    // The room lies in the buffer as allocated, and comes back to its start.
    ASSERT_GE(in.buf, in.base);
    ASSERT_LE(in.buf + k_input_buffer_room, in.base + k_input_buffer_span);
    wrapped += in.buf == in.base && round > 0 ? 1 : 0;
    ASSERT_EQ(in.buf_pos, pos) << "round " << round;
    ASSERT_EQ(in.len, len) << "round " << round;
    ASSERT_EQ(in.cur, cur) << "round " << round;
    for (std::size_t i = 0; i < in.len; i += 997) {
      ASSERT_EQ(in.buf[i], byte_at(in.buf_pos + static_cast<std::int64_t>(i)))
          << "round " << round << " at " << i;
    }
    ASSERT_EQ(in.buf[in.len - 1],
              byte_at(in.buf_pos + static_cast<std::int64_t>(in.len - 1)));
  }
  EXPECT_GE(wrapped, 2);
  // Back into the history, then on: served from the buffer.
  const std::int64_t back = in.buf_pos;
  const std::size_t held = in.len;
  ASSERT_TRUE(seek_input(&in, back));
  EXPECT_EQ(in.buf_pos, back);
  EXPECT_EQ(in.len, held);
  EXPECT_EQ(get_input(&in), static_cast<unsigned char>(byte_at(back)));
  close_input(&in);
}

constexpr int k_calls = 3;

// Each scenario prepares what its operation needs, arms the fault with
// arm_fault, makes k_calls calls of the operation and returns their results.
struct fault_case {
  fault_op op;
  const char* name;
  std::vector<bool> (*run)(fault_op op, long k);
};

const fault_case k_fault_cases[] = {
    {fault_op::open, "open",
     [](fault_op op, long k) {
       write_file("in", "abc");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         input_file in;
         results.push_back(open_input(&in, "in"));
         close_input(&in);
       }
       return results;
     }},
    {fault_op::read, "read",
     [](fault_op op, long k) {
       write_file("in", pattern_bytes(4 * k_buffer));
       input_file in;
       open_input(&in, "in");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         in.cur = in.len;
         results.push_back(fill_input(&in));
       }
       close_input(&in);
       return results;
     }},
    {fault_op::tell, "tell",
     [](fault_op op, long k) {
       write_file("in", "abc");
       input_file in;
       open_input(&in, "in");
       set_fault(op, k);
       std::vector<bool> results;
       std::int64_t pos;
       for (int i = 0; i < k_calls; ++i)
         results.push_back(tell_input(&in, &pos));
       close_input(&in);
       return results;
     }},
    {fault_op::seek, "seek",
     [](fault_op op, long k) {
       write_file("in", pattern_bytes(3 * k_buffer));
       input_file in;
       open_input(&in, "in");
       set_fault(op, k);
       std::vector<bool> results;
       const std::int64_t targets[k_calls] = {5, 2 * k_buffer, 1};
       for (std::int64_t target : targets) {
         results.push_back(seek_input(&in, target));
       }
       close_input(&in);
       return results;
     }},
    {fault_op::create, "create",
     [](fault_op op, long k) {
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         output_file out;
         std::string name = "out" + std::to_string(i);
         results.push_back(create_output(&out, name.c_str()));
         close_output(&out);
       }
       return results;
     }},
    {fault_op::write, "write",
     [](fault_op op, long k) {
       const std::string block(k_output_buffer_size, 'w');
       output_file out;
       create_output(&out, "out");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         results.push_back(write_output(&out, block.data(), block.size()));
       }
       close_output(&out);
       return results;
     }},
    {fault_op::flush, "flush",
     [](fault_op op, long k) {
       output_file out;
       create_output(&out, "out");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         write_output(&out, "x", 1);
         results.push_back(flush_output(&out));
       }
       close_output(&out);
       return results;
     }},
    {fault_op::close, "close",
     [](fault_op op, long k) {
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         output_file out;
         std::string name = "out" + std::to_string(i);
         create_output(&out, name.c_str());
         write_output(&out, "x", 1);
         results.push_back(close_output(&out));
       }
       return results;
     }},
    {fault_op::fsync, "fsync of a file",
     [](fault_op op, long k) {
       output_file out;
       create_output(&out, "out");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) results.push_back(sync_output(&out));
       close_output(&out);
       return results;
     }},
    {fault_op::fsync, "fsync of the directory",
     [](fault_op op, long k) {
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) results.push_back(sync_current_dir());
       return results;
     }},
    {fault_op::rename, "rename",
     [](fault_op op, long k) {
       for (int i = 0; i < k_calls; ++i)
         write_file("r" + std::to_string(i), "x");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         std::string from = "r" + std::to_string(i);
         std::string to = "s" + std::to_string(i);
         results.push_back(rename_no_replace(from.c_str(), to.c_str()));
       }
       return results;
     }},
    {fault_op::remove, "remove",
     [](fault_op op, long k) {
       for (int i = 0; i < k_calls; ++i)
         write_file("r" + std::to_string(i), "x");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i) {
         results.push_back(remove_file(("r" + std::to_string(i)).c_str()));
       }
       return results;
     }},
    {fault_op::list, "list",
     [](fault_op op, long k) {
       write_file("a", "x");
       set_fault(op, k);
       std::vector<bool> results;
       for (int i = 0; i < k_calls; ++i)
         results.push_back(!search_dir("a").empty());
       return results;
     }},
};

TEST_F(files_test, FaultFailsExactlyTheChosenCall) {
  for (const fault_case& c : k_fault_cases) {
    for (long k = 0; k <= k_calls; ++k) {
      temp_dir inner = enter_temp_dir();
      reset_faults();
      std::vector<bool> results = c.run(c.op, k);
      ASSERT_EQ(results.size(), static_cast<std::size_t>(k_calls));
      for (long i = 0; i < k_calls; ++i) {
        EXPECT_EQ(results[static_cast<std::size_t>(i)], i + 1 != k)
            << c.name << ": fault at call " << k << ", call " << i + 1;
      }
      leave_temp_dir(&inner);
    }
  }
  reset_faults();
}

TEST_F(files_test, FaultCountsFromWhenItIsSet) {
  write_file("in", "abc");
  reset_faults();
  input_file in;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(open_input(&in, "in"));
    close_input(&in);
  }
  EXPECT_EQ(fault_calls(fault_op::open), 2);
  set_fault(fault_op::open, 1);
  errno = 0;
  EXPECT_FALSE(open_input(&in, "in"));
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(open_input(&in, "in"));
  close_input(&in);
  set_fault(fault_op::open, 1);
  set_fault(fault_op::open, 0);
  EXPECT_TRUE(open_input(&in, "in"));
  close_input(&in);
  EXPECT_EQ(fault_calls(fault_op::open), 5);
  EXPECT_EQ(fault_calls(fault_op::read), 0);
  reset_faults();
  EXPECT_EQ(fault_calls(fault_op::open), 0);
}

TEST_F(files_test, InjectedFaultsLeaveWhatARealFailureWould) {
  reset_faults();

  set_fault(fault_op::create, 1);
  output_file out;
  EXPECT_FALSE(create_output(&out, "made"));
  EXPECT_FALSE(entry_exists("made"));

  // A failed close still closes and frees; the flushed bytes are written.
  ASSERT_TRUE(create_output(&out, "closed"));
  ASSERT_TRUE(write_output(&out, "data", 4));
  set_fault(fault_op::close, 1);
  EXPECT_FALSE(close_output(&out));
  EXPECT_EQ(out.fd, -1);
  EXPECT_EQ(out.buf, nullptr);
  EXPECT_EQ(read_file("closed"), "data");

  write_file("from", "x");
  set_fault(fault_op::rename, 1);
  EXPECT_FALSE(rename_no_replace("from", "to"));
  EXPECT_TRUE(entry_exists("from"));
  EXPECT_FALSE(entry_exists("to"));

  set_fault(fault_op::remove, 1);
  EXPECT_FALSE(remove_file("from"));
  EXPECT_TRUE(entry_exists("from"));

  write_file("in", pattern_bytes(2 * k_buffer));
  input_file in;
  ASSERT_TRUE(open_input(&in, "in"));
  ASSERT_EQ(get_input(&in), static_cast<unsigned char>(byte_at(0)));
  set_fault(fault_op::seek, 1);
  EXPECT_FALSE(seek_input(&in, k_buffer + 5));
  EXPECT_TRUE(in.error);
  clear_input(&in);
  std::int64_t pos = -1;
  ASSERT_TRUE(tell_input(&in, &pos));
  EXPECT_EQ(pos, 1);
  set_fault(fault_op::tell, 1);
  EXPECT_FALSE(tell_input(&in, &pos));
  EXPECT_TRUE(in.error);
  clear_input(&in);
  // A failed read is an error at the place it happened; reading on after
  // clearing continues from there.
  in.cur = in.len;
  set_fault(fault_op::read, 1);
  EXPECT_EQ(get_input(&in), -1);
  EXPECT_TRUE(in.error);
  EXPECT_TRUE(in.eof);
  clear_input(&in);
  EXPECT_EQ(get_input(&in), static_cast<unsigned char>(byte_at(k_buffer)));
  close_input(&in);
  reset_faults();
}

}  // namespace
