// Times the passes of whole runs over generated corpora, phase by phase.
//
//   ring_bench logs FRAGMENTS LOGS [SEED [FILES]]
//       FRAGMENTS windows onto FILES ish files (FRAGMENTS / 20 by default),
//       spread over LOGS log files: repeats, overlaps, garbled lines, files
//       in parts.
//   ring_bench leftovers FILES [marks|silent]
//       FILES leftover temporary files and one log. "marks": each leftover
//       holds the start of an ish file that the log completes; until a
//       leftover gives its fragments, every fragment of the ring scans it
//       again and its separator lines write marks again, so the output
//       grows with FILES squared. "silent": the leftovers hold junk that
//       gives nothing and writes nothing.
//
//   ring_bench ring FRAGMENTS
//       No files: the sort, a trimming walk's re-sorts (cuts, split-off
//       heads and drops decided by line numbers alone) and grouping on a
//       ring of FRAGMENTS windows with many ties, in this process.
//
// Each run goes in a fresh directory under $TMPDIR (or /tmp), in a forked
// child whose standard output goes to a file. Prints one line per phase
// with its wall time in seconds, then the total.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/group.h"
#include "analysis/order.h"
#include "analysis/trim.h"
#include "driver/command_line.h"
#include "extract/cleanup.h"
#include "extract/extract.h"
#include "platform/console.h"

namespace {

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string data_line(unsigned seed, int number) {
  static const char k_alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned state = seed * 2654435761u + static_cast<unsigned>(number) * 40503u;
  std::string line;
  for (int i = 0; i < 79; ++i) {
    state = state * 1103515245u + 12345u;
    line += k_alphabet[(state >> 16) % 64];
  }
  return line;
}

// The lines 1..total of one ish file or part, without line ends.
struct ish_source {
  std::vector<std::string> lines;
};

ish_source make_source(const std::string& name, int part, int parts, int total,
                       int every, unsigned seed) {
  ish_source s;
  std::string designation;
  if (parts > 0) {
    designation = " part " + std::to_string(part) + "/" + std::to_string(parts);
    s.lines.push_back("=== <" + designation.substr(1) + "> [ " +
                      std::to_string(total) + " lines] ===");
  } else {
    s.lines.push_back("<<< " + name + " ( bench file ) [ " +
                      std::to_string(total * 60) + " bytes ]");
  }
  for (int n = 2; n <= total; ++n) {
    if (n % every == 0 || n == total) {
      s.lines.push_back("--- " + name + designation + " (" + std::to_string(n) +
                        "/" + std::to_string(total) + ") ---");
    } else {
      s.lines.push_back(data_line(seed, n));
    }
  }
  return s;
}

void write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr ||
      std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

std::string make_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/ring-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

void append_range(std::string* text, const ish_source& s, int first, int last) {
  for (int n = first; n <= last; ++n) {
    *text += s.lines[static_cast<std::size_t>(n - 1)];
    *text += "\r\n";
  }
}

const char k_menu[] =
    "Command > F\r\nRead which number (RETURN to quit) > 12\r\n";

// FRAGMENTS windows over LOGS logs, onto FILES ish files of 30 to 90 lines,
// a third of them in two parts.
void lay_logs(const std::string& dir, int fragments, int logs, int files,
              unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<ish_source> sources;
  for (int k = 0; k < files; ++k) {
    std::string name = "F" + std::to_string(k) + ".LZH";
    if (k % 3 == 0) {
      for (int part = 1; part <= 2; ++part) {
        sources.push_back(make_source(name, part, 2, pick(30, 60), 16,
                                      static_cast<unsigned>(k * 7 + part)));
      }
    } else {
      sources.push_back(make_source(name, 0, 0, pick(30, 90), 16,
                                    static_cast<unsigned>(k * 7)));
    }
  }
  std::vector<std::string> texts(static_cast<std::size_t>(logs));
  for (int k = 0; k < fragments; ++k) {
    const ish_source& s = sources[static_cast<std::size_t>(
        pick(0, static_cast<int>(sources.size()) - 1))];
    int total = static_cast<int>(s.lines.size());
    int first = pick(0, 3) == 0 ? 1 : pick(1, total);
    int last = std::min(total, first + pick(4, 30));
    std::string& text = texts[static_cast<std::size_t>(pick(0, logs - 1))];
    text += k_menu;
    std::size_t from = text.size();
    append_range(&text, s, first, last);
    // A garbled line now and then, so that overlaps differ.
    if (pick(0, 19) == 0 && text.size() > from + 90) {
      text[from + 90] = text[from + 90] == 'Q' ? 'R' : 'Q';
    }
  }
  for (int k = 0; k < logs; ++k) {
    write_text(dir + "/L" + std::to_string(k) + ".LOG",
               texts[static_cast<std::size_t>(k)]);
  }
}

// FILES leftovers and one log with the rest of FILES ish files, in an order
// unrelated to the names. With marks, leftover NAME.%00 holds lines 1..12 of
// its ish file, separator lines among them; otherwise the leftovers hold a
// few lines of junk that give no fragment and write no mark.
void lay_leftovers(const std::string& dir, int files, bool marks) {
  std::mt19937 random(7u);
  std::string log;
  std::vector<int> order(static_cast<std::size_t>(files));
  for (int k = 0; k < files; ++k) order[static_cast<std::size_t>(k)] = k;
  std::shuffle(order.begin(), order.end(), random);
  for (int k : order) {
    std::string name = "T" + std::to_string(k) + ".LZH";
    ish_source s = make_source(name, 0, 0, 40, 8, static_cast<unsigned>(k));
    std::string leftover = k_menu;
    if (marks) append_range(&leftover, s, 1, 12);
    write_text(dir + "/T" + std::to_string(k) + ".%00", leftover);
    log += k_menu;
    append_range(&log, s, marks ? 10 : 1, 40);
  }
  write_text(dir + "/NEW.LOG", log);
}

struct phase {
  const char* what;
  double seconds;
};

// The driver's sequence, timed; runs in the child.
[[noreturn]] void timed_run(int report_fd) {
  std::vector<phase> phases;
  char word0[] = "velkor";
  char word1[] = "*.LOG";
  char* argv[] = {word0, word1, nullptr};
  frag_head = nullptr;
  init_console();
  parse_args(2, argv);
  double t = now_seconds();
  double start = t;
  auto mark = [&](const char* what) {
    double n = now_seconds();
    phases.push_back(phase{what, n - t});
    t = n;
  };
  auto ring_size = [] {
    std::size_t n = 0;
    if (frag_head == nullptr) return n;
    const fragment* f = frag_head;
    do {
      ++n;
      f = f->fr_next;
    } while (f != frag_head);
    return n;
  };
  out_text("Scan");
  scan_inputs(2, argv);
  mark("scan logs");
  std::size_t scanned = ring_size();
  scan_leftovers();
  mark("scan leftovers");
  std::size_t collected = ring_size();
  out_char('\n');
  sort_fragments();
  mark("sort");
  out_text("Analyze");
  trim_overlaps();
  out_char('\n');
  mark("trim");
  std::size_t trimmed = ring_size();
  group_fragments();
  mark("group");
  std::size_t groups = 0;
  if (frag_head != nullptr) {
    const fragment* f = frag_head;
    do {
      if (f == frag_head || f->fr_group != f->fr_prev->fr_group) ++groups;
      f = f->fr_next;
    } while (f != frag_head);
  }
  extract_groups();
  mark("extract");
  drop_new_fragments();
  sort_by_source();
  delete_consumed();
  flush_console();
  mark("clean-up");
  std::string report;
  char line[128];
  std::snprintf(line, sizeof line,
                "fragments: %zu from logs, %zu with leftovers, %zu trimmed, "
                "%zu groups\n",
                scanned, collected, trimmed, groups);
  report += line;
  for (const phase& p : phases) {
    std::snprintf(line, sizeof line, "%-15s %8.3f s\n", p.what, p.seconds);
    report += line;
  }
  std::snprintf(line, sizeof line, "%-15s %8.3f s\n", "total",
                now_seconds() - start);
  report += line;
  if (write(report_fd, report.data(), report.size()) < 0) _exit(2);
  _exit(0);
}

int run_in(const std::string& dir) {
  std::string out_path = dir + ".out";
  int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int report_fd = dup(1);
    dup2(out_fd, 1);
    if (chdir(dir.c_str()) != 0) _exit(125);
    timed_run(report_fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(out_fd);
  struct stat info {};
  if (stat(out_path.c_str(), &info) == 0) {
    std::printf("standard output: %lld bytes\n",
                static_cast<long long>(info.st_size));
  }
  unlink(out_path.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void remove_dir(const std::string& dir) {
  std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

// What trimming does to a sorted ring, with the outcome of each pair chosen
// from line numbers instead of from the files' lines.
void walk_like_trimming(std::mt19937* random) {
  auto pick = [random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(*random);
  };
  cut_order order;
  fragment* cursor = frag_head;
  while (cursor->fr_next != frag_head) {
    settle_cut_order(&order, cursor);
    fragment* a = cursor;
    fragment* b = cursor->fr_next;
    if (cmp_name_parts(a, b) != 0 || a->fr_last_line < b->fr_first_line) {
      cursor = b;
      continue;
    }
    if (b->fr_last_line <= a->fr_last_line) {
      if (pick(0, 3) == 0) {
        cursor = b;  // lines differ: both stay
      } else {
        free_fragment(b);
        cursor = cursor->fr_next;
      }
      continue;
    }
    std::int32_t later = a->fr_last_line + 1;
    fragment* head = nullptr;
    if (pick(0, 2) == 0) {
      head = new_fragment(b->fr_is_new, b->fr_start_pos, b->fr_end_pos,
                          b->fr_path, b->fr_name, b->fr_first_line, later - 1,
                          b->fr_total_lines, b->fr_part, b->fr_part_count);
    }
    b->fr_first_line = later;
    reorder_after_cut(&order, a, b, head);
  }
  finish_cut_order(&order);
}

std::size_t count_ring() {
  std::size_t n = 0;
  if (frag_head == nullptr) return n;
  const fragment* f = frag_head;
  do {
    ++n;
    f = f->fr_next;
  } while (f != frag_head);
  return n;
}

int ring_only(int fragments) {
  std::mt19937 random(3u);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  int files = std::max(1, fragments / 20);
  frag_head = nullptr;
  for (int k = 0; k < fragments; ++k) {
    std::string name = "F" + std::to_string(pick(0, files - 1)) + ".LZH";
    // Windows start on few lines, so that many are level on every key.
    std::int32_t first = 1 + 8 * pick(0, 7);
    std::int32_t last = first + 8 * pick(0, 3) + 7;
    std::string path = "L" + std::to_string(pick(0, 999)) + ".LOG";
    new_fragment(static_cast<std::int16_t>(pick(0, 4) != 0), k, k, path.c_str(),
                 name.c_str(), first, last, 71, -1, -1);
  }
  std::printf("%d fragments in a ring\n", fragments);
  double t = now_seconds();
  sort_fragments();
  double sorted = now_seconds();
  walk_like_trimming(&random);
  double trimmed = now_seconds();
  std::size_t left = count_ring();
  group_fragments();
  double grouped = now_seconds();
  std::printf("%-15s %8.3f s\n%-15s %8.3f s (%zu left)\n%-15s %8.3f s\n",
              "sort", sorted - t, "trim re-sorts", trimmed - sorted, left,
              "group", grouped - trimmed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "ring") == 0) {
    return ring_only(std::max(1, std::atoi(argv[2])));
  }
  if (argc >= 4 && std::strcmp(argv[1], "logs") == 0) {
    int fragments = std::atoi(argv[2]);
    int logs = std::atoi(argv[3]);
    unsigned seed = argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u;
    int files = argc >= 6 ? std::atoi(argv[5]) : std::max(1, fragments / 20);
    if (fragments < 1 || logs < 1 || files < 1) return 1;
    std::string dir = make_dir();
    lay_logs(dir, fragments, logs, files, seed);
    std::printf("%d fragments over %d logs, %d ish files\n", fragments, logs,
                files);
    std::fflush(stdout);
    int status = run_in(dir);
    remove_dir(dir);
    return status;
  }
  if (argc >= 3 && std::strcmp(argv[1], "leftovers") == 0) {
    int files = std::atoi(argv[2]);
    bool marks = argc < 4 || std::strcmp(argv[3], "silent") != 0;
    std::string dir = make_dir();
    lay_leftovers(dir, files, marks);
    std::printf("%d leftover files (%s)\n", files, marks ? "marks" : "silent");
    std::fflush(stdout);
    int status = run_in(dir);
    remove_dir(dir);
    return status;
  }
  std::fprintf(stderr,
               "usage: ring_bench logs FRAGMENTS LOGS [SEED [FILES]]\n"
               "       ring_bench leftovers FILES [marks|silent]\n"
               "       ring_bench ring FRAGMENTS\n");
  return 1;
}
