/*
 * Runs the program in a child process on directories of logs, makes a chosen call fail or kills
 * the child at it, and judges the files left behind. A scenario is a list of steps; states_of
 * keeps the directory after each undisturbed step as the measure. check_disturbed_step starts from
 * such a state, disturbs one step, reruns it and, if the result still differs, runs the later
 * steps too. Lost lines are looked for after each of these runs. compare_finished and
 * what_was_left describe the differences, and unexplained_shape decides which of them the
 * disturbance accounts for.
 */
#include "support/salvage_scenario.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scan/line_class.h"
#include "support/ish_text.h"

namespace {

// check_outcome cuts this from the front of the error output, so it has to match the printed
// banner byte for byte.
const std::string k_banner =
    "VELKOR Ver.1.04 salvages ish files from download logs\n";

// The fatal messages, split at their "%s".
struct fatal_form {
  const char* before;
  const char* after;  // null: the message has no "%s"
};

const fatal_form k_fatal_forms[] = {
    {"\nFile not found (", ")\n"},
    {"\nCan't open input file (", ")\n"},
    {"\nOut of memory\n", nullptr},
    {"\nCan't create temporary file\n", nullptr},
    {"\nCan't create temporary file (", ")\n"},
    {"\nCan't write file (", ")\n"},
};

// Calls of the seam, written by the child into memory it shares with us.
constexpr std::size_t k_trace_room = 1 << 16;

// calls goes on counting past k_trace_room while ops stops there, so a reader has to take the
// smaller of the two as the length.
struct shared_trace {
  long calls;
  unsigned char ops[k_trace_room];
};

// The first call has to come from the parent, as in run_disturbed: the child then inherits the
// same shared pages. An area first mapped in the child would never be seen by the parent.
shared_trace* trace_area() {
  static shared_trace* area = [] {
    void* map = mmap(nullptr, sizeof(shared_trace), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    return static_cast<shared_trace*>(map);
  }();
  return area;
}

// The child's copy of the disturbance it runs under.
long child_kill_at = 0;

// n counts from 1, so call n goes to ops[n - 1] and a child_kill_at of 0 matches no call. The call
// is recorded before the kill, so the trace of a killed run ends with the call it died at. SIGKILL
// cannot be caught, so no exit handler runs and no stdio buffer is flushed.
void observe_call(fault_op op, long n) {
  shared_trace* area = trace_area();
  if (n <= static_cast<long>(k_trace_room)) {
    area->ops[n - 1] = static_cast<unsigned char>(op);
  }
  area->calls = n;
  if (n == child_kill_at) kill(getpid(), SIGKILL);
}

// Runs in the child. fault_op::kinds stands for no fault. The kill count is set before the
// observer is installed, so the first observed call already sees it.
void arm_child(void* context) {
  const auto* d = static_cast<const disturbance*>(context);
  reset_faults();
  if (d->op != fault_op::kinds) set_fault(d->op, d->k);
  child_kill_at = d->kill_at;
  set_fault_observer(observe_call);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The dot is part of the result: A.I00 gives .I00, and a name without a dot gives an empty string.
std::string extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The lines of a text as the reader returns them: LF or CR LF ends a line,
// and a last line without its end is never seen.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return lines;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
}

// The text with every line that equals the line before it removed.
std::string without_repeats(const std::string& text) {
  std::string out;
  std::string previous;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    // Lines are compared with their ends, so a\na\na\nb\n becomes a\nb\n, but a last line without
    // a newline differs from the same line with one.
    if (first || line != previous) out += line;
    previous = line;
    first = false;
    start = end;
  }
  return out;
}

}  // namespace

scenario three_months_scenario() {
  std::vector<std::string> a = ish_file_lines("A.LZH", 200, 16, 1);
  std::vector<std::string> b1 = ish_part_lines("B.LZH", 1, 2, 60, false, 16, 2);
  std::vector<std::string> b2 = ish_part_lines("B.LZH", 2, 2, 50, false, 16, 2);
  std::vector<std::string> c = ish_file_lines("C.LZH", 30, 16, 3);
  std::vector<std::string> d = ish_file_lines("D.LZH", 100, 16, 4);
  std::vector<std::string> e = ish_file_lines("E.LZH", 20, 16, 5);
  scenario s;
  s.name = "three_months";
  s.steps.push_back(
      {{{"JAN.LOG", menu_text(4, "\r\n") + ish_range(a, 1, 96, "\r\n") +
                        menu_text(2, "\r\n") + ish_range(b1, 1, 60, "\r\n") +
                        menu_text(3, "\r\n") + ish_range(c, 1, 30, "\r\n") +
                        menu_text(2, "\r\n")}},
       {},
       {"JAN"}});
  s.steps.push_back({{{"FEB.LOG", menu_text(5) + ish_range(a, 90, 200) +
                                      menu_text(3) + ish_range(b2, 1, 50) +
                                      ish_range(d, 1, 30) + menu_text(1)}},
                     {"JAN.LOG"},
                     {"FEB"}});
  s.steps.push_back({{{"MAR.LOG", menu_text(2) + ish_range(d, 25, 100) +
                                      menu_text(2) + ish_range(c, 1, 30) +
                                      ish_range(e, 1, 20) + menu_text(2)}},
                     {"FEB.LOG"},
                     {"MAR"}});
  return s;
}

scenario three_parts_scenario() {
  std::vector<std::string> p1 = ish_part_lines("P.LZH", 1, 3, 80, false, 16, 7);
  std::vector<std::string> p2 = ish_part_lines("P.LZH", 2, 3, 70, true, 16, 7);
  std::vector<std::string> p3 = ish_part_lines("P.LZH", 3, 3, 40, true, 16, 7);
  std::vector<std::string> q = ish_file_lines("Q.LZH", 20, 16, 8);
  scenario s;
  s.name = "three_parts";
  s.steps.push_back(
      {{{"APR.LOG", menu_text(3) + ish_range(p1, 1, 80) + menu_text(2) +
                        ish_range(p2, 1, 30) + menu_text(1)}},
       {},
       {"APR"}});
  s.steps.push_back(
      {{{"MAY.LOG", ish_range(p2, 25, 70, "\r\n") + menu_text(3, "\r\n") +
                        ish_range(p1, 50, 80, "\r\n")}},
       {"APR.LOG"},
       {"MAY"}});
  s.steps.push_back({{{"JUN.LOG", menu_text(2) + ish_range(p3, 1, 40) +
                                      ish_range(q, 1, 20) + menu_text(2)}},
                     {"MAY.LOG"},
                     {"JUN", "JUN"}});
  return s;
}

// One whole file in one log and a single step, so a disturbed run of it has no later steps to go
// through.
scenario long_file_scenario() {
  std::vector<std::string> l = ish_file_lines("L.LZH", 880, 16, 9);
  scenario s;
  s.name = "long_file";
  s.steps.push_back(
      {{{"JUL.LOG", menu_text(3) + ish_range(l, 1, 880) + menu_text(3)}},
       {},
       {"JUL"}});
  return s;
}

// Drops come before adds, so a name in both lists ends up with the new text.
dir_files step_input(const dir_files& before, const scenario_step& step) {
  dir_files files = before;
  for (const std::string& name : step.drop) files.erase(name);
  for (const auto& [name, text] : step.add) files[name] = text;
  return files;
}

// Files that are not wanted go first, then the wanted ones are written over what is there, so
// nothing from an earlier run in the same directory reaches the next one.
void put_files(const std::string& dir, const dir_files& files) {
  for (const auto& [name, text] : read_dir_files(dir)) {
    if (files.count(name) == 0) std::remove((dir + "/" + name).c_str());
  }
  for (const auto& [name, text] : files) write_file(dir + "/" + name, text);
}

// The result has one more entry than the scenario has steps: states[0] is the empty directory and
// states[n] the one after step n, counted from 1. Each step starts from the files the step before
// left.
std::vector<dir_files> clean_states(const scenario& s) {
  std::vector<dir_files> states{dir_files{}};
  std::string dir = make_run_dir();
  for (const scenario_step& step : s.steps) {
    put_files(dir, step_input(states.back(), step));
    run_disturbed(dir, step.args, disturbance{});
    states.push_back(read_dir_files(dir));
  }
  remove_tree(dir);
  return states;
}

long call_trace::count(fault_op op) const {
  long n = 0;
  for (fault_op o : ops) n += o == op ? 1 : 0;
  return n;
}

// The count is cleared in the parent before the child starts. Old bytes in ops may stay, since
// only the first calls entries are read. The shared memory outlives the child, so the trace can be
// read after a kill too.
run_result run_disturbed(const std::string& dir,
                         const std::vector<std::string>& args,
                         const disturbance& d, call_trace* trace) {
  shared_trace* area = trace_area();
  area->calls = 0;
  disturbance copy = d;
  run_result result = run_in_child(dir, args, arm_child, &copy);
  if (trace != nullptr) {
    trace->ops.clear();
    // With 70000 calls, only the first 65536 are in the trace.
    long n = area->calls < static_cast<long>(k_trace_room)
                 ? area->calls
                 : static_cast<long>(k_trace_room);
    for (long i = 0; i < n; ++i) {
      trace->ops.push_back(static_cast<fault_op>(area->ops[i]));
    }
  }
  return result;
}

// Lines are stored without their ends, so a CR LF line of a log equals its LF copy in an output
// file. The newline is put back only for classify_line. A line of 254 bytes is still classified;
// one of 255 is passed over.
std::set<std::string> ish_lines(const dir_files& files) {
  std::set<std::string> lines;
  for (const auto& [name, text] : files) {
    for (const std::string& line : text_lines(text)) {
      std::string with_end = line + "\n";
      if (with_end.size() > 255) continue;
      if (classify_line(with_end.c_str(), with_end.size(), template_set::copy,
                        nullptr) != line_kind::other) {
        lines.insert(line);
      }
    }
  }
  return lines;
}

// A line counts as kept in whatever file it now stands; order and number of copies are not looked
// at. An empty result means that nothing is lost.
std::string lost_line(const dir_files& before, const dir_files& after) {
  std::set<std::string> kept = ish_lines(after);
  for (const auto& [name, text] : before) {
    // Taken file by file, so the message can name the file the line came from.
    for (const std::string& line : ish_lines({{name, text}})) {
      if (kept.count(line) == 0) return "\"" + line + "\" of " + name;
    }
  }
  return {};
}

// Accepts .ISH and .I00 to .I99; .I7 and .IS1 are refused. Case matters.
bool is_finished_name(const std::string& name) {
  std::string ext = extension(name);
  return ext == ".ISH" || (ext.size() == 4 && ext[1] == 'I' &&
                           is_digit(ext[2]) && is_digit(ext[3]));
}

bool is_temporary_name(const std::string& name) {
  std::string ext = extension(name);
  return ext.size() == 4 && ext[1] == '%' && is_digit(ext[2]) &&
         is_digit(ext[3]);
}

// An empty result means an acceptable end: status 0 whatever was printed, or status 1 with exactly
// one message of the table. A killed run has another status, so it must not be judged here.
std::string check_outcome(const run_result& run) {
  if (run.status == 0) return {};
  if (run.status != 1) return "status " + std::to_string(run.status);
  // A fatal error while the command line is checked comes before the
  // banner.
  std::string message = run.err;
  if (message.compare(0, k_banner.size(), k_banner) == 0) {
    message = message.substr(k_banner.size());
  }
  for (const fatal_form& form : k_fatal_forms) {
    std::string before = form.before;
    if (form.after == nullptr) {
      if (message == before) return {};
      continue;
    }
    // A message such as "\nCan't write file (A.%00)\n" passes. The size test demands a name
    // between the brackets and keeps the two halves from overlapping. The only newline after the
    // first half must be the last byte, so a second message behind the first is refused.
    if (message.compare(0, before.size(), before) == 0 &&
        ends_with(message, form.after) &&
        message.size() > before.size() + std::strlen(form.after) &&
        message.find('\n', before.size()) == message.size() - 1) {
      return {};
    }
  }
  return "status 1 with no fatal message of the table: " + message;
}

// Files are matched by contents first and by name second, because a file made again gets another
// name. The exact match of names and contents is tried first and ends the comparison. Otherwise
// each finished file got must be a wanted one, then the copies of each wanted text are counted.
// The flags kept_temporary, finished_twice, unfinished and repeated_line can be set together;
// different returns at once and replaces the detail gathered so far.
finish_comparison compare_finished(const dir_files& got,
                                   const dir_files& want) {
  finish_comparison c;
  std::map<std::string, int> got_count;
  std::map<std::string, int> want_count;
  std::map<std::string, std::string> got_finished;
  std::map<std::string, std::string> want_finished;
  std::set<std::string> temporaries;
  dir_files temporary_files;
  for (const auto& [name, text] : got) {
    if (is_finished_name(name)) {
      got_finished[name] = text;
      ++got_count[text];
    } else if (is_temporary_name(name)) {
      temporaries.insert(text);
      temporary_files[name] = text;
    }
  }
  for (const auto& [name, text] : want) {
    if (is_finished_name(name)) {
      want_finished[name] = text;
      ++want_count[text];
    }
  }
  if (got_finished == want_finished) {
    c.same = true;
    return c;
  }
  std::set<std::string> want_contents;
  for (const auto& [name, text] : want_finished) want_contents.insert(text);
  for (const auto& [name, text] : got_finished) {
    if (want_count.count(text) == 0) {
      std::string collapsed = without_repeats(text);
      if (collapsed != text && want_contents.count(collapsed) != 0) {
        // Counted as that file, with a flaw.
        c.repeated_line = true;
        c.detail += name + " has a line twice in a row; ";
        ++got_count[collapsed];
        continue;
      }
      c.different = true;
      c.detail = name + " is no finished file of the undisturbed run";
      return c;
    }
    // A file made again takes a NAME.Inn name; NAME.ISH stays the first.
    if (want_finished.count(name) != 0 && want_finished.at(name) != text &&
        extension(name) == ".ISH") {
      c.different = true;
      c.detail = name + " holds another file than in the undisturbed run";
      return c;
    }
  }
  std::set<std::string> counted;
  for (const auto& [name, text] : want_finished) {
    // Two wanted names may hold the same text; the counts cover both, so the text is judged once.
    if (!counted.insert(text).second) continue;
    // If A.ISH is wanted once and both A.ISH and A.I00 hold its text, have is 2 and need is 1:
    // finished twice. If only A.%00 holds it, have is 0 and the file was kept as a temporary.
    int have = got_count[text];
    int need = want_count[text];
    if (have < need) {
      if (temporaries.count(text) != 0) {
        c.kept_temporary = true;
        c.detail += name + " kept as a temporary file; ";
      } else if (lost_line({{name, text}}, temporary_files).empty()) {
        c.unfinished = true;
        c.detail += name + " unfinished, its lines in temporary files; ";
      } else {
        c.different = true;
        c.detail = name + " is missing and its lines are not all kept";
        return c;
      }
    } else if (have > need) {
      c.finished_twice = true;
      c.detail += name + " finished again; ";
    }
  }
  // Reached with no flag set when each text has the right number of copies but the names differ,
  // such as A.I00 in place of A.ISH.
  if (!c.kept_temporary && !c.finished_twice && !c.unfinished &&
      !c.repeated_line) {
    c.different = true;
    c.detail = "the same files under other names";
  }
  return c;
}

// Gathers the traces of a disturbed run that may account for a later difference, measured against
// its input and the undisturbed result. Temporary files are compared by contents, since their
// numbers may differ between the runs.
run_leftovers what_was_left(const dir_files& input, const dir_files& after,
                            const dir_files& clean_after) {
  run_leftovers left;
  std::set<std::string> clean_contents;
  std::set<std::string> finished_contents;
  for (const auto& [name, text] : clean_after) {
    clean_contents.insert(text);
    if (is_finished_name(name)) finished_contents.insert(text);
  }
  for (const auto& [name, text] : after) {
    if (is_finished_name(name) && input.count(name) == 0) {
      left.finished_file = true;
    }
  }
  for (const auto& [name, text] : after) {
    if (!is_temporary_name(name)) continue;
    if (input.count(name) != 0) {
      // The undisturbed run removed this leftover and the disturbed one did not, so a rerun can
      // use its lines again.
      if (clean_after.count(name) == 0) left.consumed_leftover = true;
      continue;
    }
    // The text is a finished file's but the name is still temporary, as when a run ends between
    // closing the file and renaming it.
    if (finished_contents.count(text) != 0) left.complete_temporary = true;
    if (clean_contents.count(text) == 0) left.unexpected_temporary = true;
  }
  return left;
}

// Each flag is accepted only together with a trace that can cause it, and different is never
// accepted. An empty result means that all is accounted for, which includes the case of no
// difference.
std::string unexplained_shape(const finish_comparison& c,
                              const run_leftovers& left) {
  if (c.different) return "different: " + c.detail;
  if (c.kept_temporary && !left.complete_temporary) {
    return "kept as temporary, but no complete file was left unrenamed: " +
           c.detail;
  }
  if (c.finished_twice && !left.consumed_leftover && !left.finished_file) {
    return "finished twice, but nothing was finished and no consumed "
           "leftover was left: " +
           c.detail;
  }
  if (c.unfinished && !left.unexpected_temporary) {
    return "unfinished, but no unexpected temporary file was left: " + c.detail;
  }
  if (c.repeated_line && !left.unexpected_temporary) {
    return "a line twice, but no unexpected temporary file was left: " +
           c.detail;
  }
  return {};
}

std::string shape_name(const finish_comparison& c) {
  if (c.same) return "same";
  if (c.different) return "different";
  std::string name;
  if (c.kept_temporary) name += "kept as temporary, ";
  if (c.finished_twice) name += "finished twice, ";
  if (c.unfinished) name += "unfinished, ";
  if (c.repeated_line) name += "a line twice, ";
  // Cuts the last comma and blank. compare_finished sets at least one flag when the files are not
  // the same, so the name is not empty here.
  return name.substr(0, name.size() - 2);
}

// /dev/shm is kept in memory on Linux, so runs there do not wait for a disk. Where it is missing
// or refuses a directory, the scratch directory serves. The caller has to remove what it gets.
std::string make_run_dir() {
  struct stat info;
  if (stat("/dev/shm", &info) != 0 || !S_ISDIR(info.st_mode)) {
    return make_scratch_dir();
  }
  std::string pattern = "/dev/shm/velkor-test-XXXXXX";
  // mkdtemp writes the chosen letters over the X's in pattern itself, which is why pattern is what
  // is returned.
  if (mkdtemp(pattern.data()) == nullptr) return make_scratch_dir();
  return pattern;
}

// The value of op is the index, so the names must stand in the order of the enumerators.
const char* fault_op_name(fault_op op) {
  static const char* const k_names[] = {
      "open",  "read",  "seek", "tell",   "create", "write", "flush",
      "close", "fsync", "list", "rename", "remove", "none"};
  return k_names[static_cast<int>(op)];
}

// The undisturbed runs are done once per scenario name, so two scenarios must not share a name.
// The reference stays valid when others are added, as std::map does not move its entries.
const std::vector<dir_files>& states_of(const scenario& s) {
  static std::map<std::string, std::vector<dir_files>> cache;
  auto found = cache.find(s.name);
  if (found == cache.end())
    found = cache.emplace(s.name, clean_states(s)).first;
  return found->second;
}

void disturbance_tally::note(const std::string& when,
                             const finish_comparison& c,
                             const std::string& what) {
  std::string key = when + ": " + shape_name(c);
  ++shapes[key];
  // Only the first example of each shape is kept, and none for a run that ended the same.
  if (!c.same && examples.count(key) == 0)
    examples[key] = what + ": " + c.detail;
}

void disturbance_tally::print(const std::string& title) const {
  std::printf(
      "%s: %ld disturbed runs; %ld ended with status 0, %ld with "
      "status 1, %ld were killed\n",
      title.c_str(), runs, exit_zero, exit_one, killed);
  for (const auto& [key, n] : shapes) {
    auto example = examples.find(key);
    std::printf("  %s: %ld%s%s\n", key.c_str(), n,
                example != examples.end() ? ", e.g. " : "",
                example != examples.end() ? example->second.c_str() : "");
  }
}

namespace {

finish_comparison same_files() {
  finish_comparison c;
  c.same = true;
  return c;
}

// Runs the scenario's steps from index `from` on undisturbed in dir, each
// checked; returns the final state.
dir_files run_rest(const std::string& dir, const scenario& s, std::size_t from,
                   const std::string& what) {
  dir_files state = read_dir_files(dir);
  for (std::size_t i = from; i < s.steps.size(); ++i) {
    dir_files input = step_input(state, s.steps[i]);
    put_files(dir, input);
    run_result run = run_disturbed(dir, s.steps[i].args, disturbance{});
    state = read_dir_files(dir);
    EXPECT_EQ(run.status, 0) << what << ", later step " << i + 1 << run.err;
    EXPECT_EQ(lost_line(input, state), "") << what << ", later step " << i + 1;
  }
  return state;
}

}  // namespace

// step counts from 1: states[step - 1] is the state before it and states[step] the one after. The
// directory is set up once; the rerun and the later steps go on from whatever the disturbed run
// left there.
void check_disturbed_step(const std::string& dir, const scenario& s,
                          std::size_t step, const disturbance& d,
                          const std::string& what, disturbance_tally* t) {
  const std::vector<dir_files>& states = states_of(s);
  const scenario_step& run_step = s.steps[step - 1];
  const dir_files& clean_after = states[step];
  dir_files input = step_input(states[step - 1], run_step);

  put_files(dir, input);
  run_result run = run_disturbed(dir, run_step.args, d);
  dir_files after = read_dir_files(dir);
  ++t->runs;
  if (run.status == 0) ++t->exit_zero;
  if (run.status == 1) ++t->exit_one;
  if (run.status == -1) ++t->killed;
  // A kill that never came means that the run made fewer calls than kill_at, so the test did not
  // reach its point.
  if (d.kill_at != 0) {
    EXPECT_EQ(run.status, -1) << what << ": the run was not killed";
  } else {
    EXPECT_EQ(check_outcome(run), "") << what;
  }
  EXPECT_EQ(lost_line(input, after), "") << what;
  // Taken from the disturbed run alone and used for the later comparisons too, since a difference
  // there must trace back to this run.
  run_leftovers left = what_was_left(input, after, clean_after);
  // Only a run that reports success has to have its finished files in order already; after an
  // error or a kill, that is asked of the rerun.
  if (run.status == 0) {
    EXPECT_EQ(unexplained_shape(compare_finished(after, clean_after), left), "")
        << what;
  }
  // Runs are repeatable: a disturbance that changed nothing is followed by
  // the run that was never disturbed.
  if (after == input) {
    t->note("after the rerun", same_files(), what);
    t->note("at the end", same_files(), what);
    return;
  }

  run_result rerun = run_disturbed(dir, run_step.args, disturbance{});
  dir_files again = read_dir_files(dir);
  std::string story = what + " (status " + std::to_string(run.status) + " " +
                      run.err + ")\ndisturbed run:\n" + run.out + "\nrerun:\n" +
                      rerun.out;
  EXPECT_EQ(rerun.status, 0) << story << rerun.err;
  // Measured against what the disturbed run left. With the check against input above, no line may
  // be lost over the two runs together.
  EXPECT_EQ(lost_line(after, again), "") << story;
  finish_comparison m = compare_finished(again, clean_after);
  EXPECT_EQ(unexplained_shape(m, left), "") << story;
  t->note("after the rerun", m, what);
  // A rerun that ends where the undisturbed run ended is followed by the
  // undisturbed later steps.
  if (again == clean_after) {
    t->note("at the end", same_files(), what);
    return;
  }
  // step counts from 1 and run_rest from 0, so the same number names the next step: after step 1
  // of 3, indices 1 and 2 are run. After the last step nothing is run and the state is compared as
  // it stands.
  dir_files end = run_rest(dir, s, step, what);
  m = compare_finished(end, states.back());
  EXPECT_EQ(unexplained_shape(m, left), "") << story << "\nat the end";
  t->note("at the end", m, what);
}
