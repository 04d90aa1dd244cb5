// Standard output written as a list of texts at once: the same bytes in the
// same order as out_text of each, with what is buffered before and after,
// while capturing or quiet, and when the system takes only part of them.

#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/velkor_run.h"

namespace {

// Texts of the given lengths, each of its own letter and digit, so that a
// piece out of place shows.
std::vector<std::string> texts_of(const std::vector<std::size_t>& lengths) {
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    std::string text(lengths[k], static_cast<char>('a' + k % 26));
    if (!text.empty()) text.back() = static_cast<char>('0' + k % 10);
    texts.push_back(text);
  }
  return texts;
}

// n lengths going round small, odd sizes, an empty one among them.
std::vector<std::size_t> lengths_round(std::size_t n, std::size_t step) {
  std::vector<std::size_t> lengths;
  for (std::size_t k = 0; k < n; ++k) lengths.push_back((k * step) % 14);
  return lengths;
}

struct texts_case {
  const char* what;
  std::vector<std::string> texts;
  std::size_t times;
};

std::vector<texts_case> texts_cases() {
  std::vector<std::size_t> one_write(1024, 3);
  one_write.insert(one_write.end(), {0, 0, 0});
  return {
      {"nothing", {}, 3},
      {"only empty texts", {"", "", ""}, 5},
      {"no time", {"abc"}, 0},
      {"a few bytes, copied", texts_of({2, 0, 1, 5}), 4},
      // Up to 8 KiB are copied into one piece.
      {"just the bytes that are copied", texts_of({4096, 4096}), 1},
      {"a byte more than are copied", texts_of({4096, 4097}), 1},
      {"a text larger than stdout's buffer", texts_of({200000, 7}), 2},
      {"short lists, many times over", texts_of(lengths_round(7, 5)), 1500},
      {"more texts than one write takes", texts_of(lengths_round(2500, 3)), 3},
      {"one write's texts, then empty ones", texts_of(one_write), 2},
  };
}

std::vector<std::string_view> views_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The judge: out_text of each text, times over.
void write_literally(const texts_case& c) {
  for (std::size_t t = 0; t < c.times; ++t) {
    for (const std::string& text : c.texts) out_text(text);
  }
}

void write_at_once(const texts_case& c) {
  const std::vector<std::string_view> views = views_of(c.texts);
  out_texts(views, c.times);
}

enum class around { plain, capturing, quiet };

struct seen {
  std::string out;
  std::string copy;
};

// write between a byte and a text that stdout buffers; the copy holds what
// the capture got.
seen run_between(void (*write)(const texts_case&), const texts_case& c,
                 around how) {
  seen s;
  testing::internal::CaptureStdout();
  out_char('<');
  if (how == around::capturing) out_capture_begin(&s.copy);
  if (how == around::quiet) quiet_stdout_begin();
  write(c);
  if (how == around::quiet) quiet_stdout_end();
  if (how == around::capturing) out_capture_end();
  out_text(">\n");
  flush_console();
  s.out = testing::internal::GetCapturedStdout();
  return s;
}

TEST(out_texts, writes_what_out_text_of_each_would) {
  for (const texts_case& c : texts_cases()) {
    SCOPED_TRACE(c.what);
    std::string all;
    for (std::size_t t = 0; t < c.times; ++t) {
      for (const std::string& text : c.texts) all += text;
    }
    for (around how : {around::plain, around::capturing, around::quiet}) {
      SCOPED_TRACE(static_cast<int>(how));
      const seen literal = run_between(write_literally, c, how);
      const seen fast = run_between(write_at_once, c, how);
      EXPECT_EQ(fast.out.size(), literal.out.size());
      EXPECT_TRUE(fast.out == literal.out);
      EXPECT_TRUE(fast.copy == literal.copy);
      const std::string shown = how == around::quiet ? "" : all;
      EXPECT_TRUE(literal.out == "<" + shown + ">\n");
      EXPECT_TRUE(literal.copy == (how == around::capturing ? all : ""));
    }
  }
}

// A file that may grow only so far takes what fits, from the start: the
// system writes part of a list and then fails.
struct limit_case {
  const char* what;
  rlim_t limit;
};

struct limited_write {
  const texts_case* c;
  rlim_t limit;
  bool literal;
};

void write_into_limited_file(void* context) {
  const auto* w = static_cast<const limited_write*>(context);
  (void)signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{w->limit, w->limit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  init_console();
  out_char('<');
  if (w->literal) {
    write_literally(*w->c);
  } else {
    write_at_once(*w->c);
  }
  out_text(">\n");
  flush_console();
  _exit(0);
}

TEST(out_texts, a_file_that_fills_up_keeps_the_bytes_that_fit) {
  // 40 texts of 5000 bytes, twice: 400000 bytes after the '<'.
  const texts_case c{"", texts_of(std::vector<std::size_t>(40, 5000)), 2};
  const limit_case limits[] = {
      {"in the first text", 3000},
      {"between two texts", 1 + 5000 * 9},
      {"inside the second time", 1 + 200000 + 12345},
      {"at the last byte but one", 400000},
  };
  std::string all = "<";
  for (std::size_t t = 0; t < c.times; ++t) {
    for (const std::string& text : c.texts) all += text;
  }
  for (const limit_case& l : limits) {
    SCOPED_TRACE(l.what);
    for (bool literal : {true, false}) {
      SCOPED_TRACE(literal ? "literal" : "at once");
      limited_write w{&c, l.limit, literal};
      run_result r = run_in_child(".", {}, write_into_limited_file, &w);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.size(), static_cast<std::size_t>(l.limit));
      EXPECT_TRUE(r.out == all.substr(0, static_cast<std::size_t>(l.limit)));
    }
  }
}

// A timer's signal cuts the writes to a full pipe short, some after part of
// a list: the reader still gets every byte, once and in order.
void on_tick(int) {}

TEST(out_texts, writes_cut_short_go_on_where_they_stopped) {
  const texts_case c{"", texts_of(lengths_round(997, 5)), 1200};
  std::string all;
  for (std::size_t t = 0; t < c.times; ++t) {
    for (const std::string& text : c.texts) all += text;
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    (void)close(ends[0]);
    (void)dup2(ends[1], 1);
    (void)close(ends[1]);
    struct sigaction tick {};
    tick.sa_handler = on_tick;  // no SA_RESTART: writes return early
    (void)sigaction(SIGALRM, &tick, nullptr);
    const itimerval often{{0, 100}, {0, 100}};
    (void)setitimer(ITIMER_REAL, &often, nullptr);
    init_console();
    write_at_once(c);
    flush_console();
    _exit(0);
  }
  (void)close(ends[1]);
  // Small reads, so that the pipe stays full and the writer waits in it.
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  (void)close(ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
}

// A reader that has gone: the writes fail, the run goes on.
void write_into_closed_pipe(void*) {
  (void)signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (pipe(ends) != 0) _exit(125);
  (void)close(ends[0]);
  const int saved = dup(1);
  (void)dup2(ends[1], 1);
  (void)close(ends[1]);
  init_console();
  const texts_case c{"", texts_of(std::vector<std::size_t>(3000, 40)), 4};
  write_at_once(c);
  flush_console();
  (void)dup2(saved, 1);
  out_text("went on\n");
  flush_console();
  _exit(0);
}

TEST(out_texts, a_reader_gone_away_ends_nothing) {
  run_result r = run_in_child(".", {}, write_into_closed_pipe, nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "went on\n");
}

}  // namespace
