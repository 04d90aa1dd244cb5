// The report is exact: in a directory laid out from a seeded corpus, what
// `velkor-report --json` says the next run will do is what the real velkor
// run then does, file for file and line for line, and the report itself
// leaves every entry as it found it.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/generator.h"
#include "support/ish_text.h"
#include "support/json_reader.h"
#include "support/salvage_scenario.h"
#include "support/velkor_run.h"

namespace {

// ---------------------------------------------------------------------------
// The directory as the report must leave it: every entry with its bytes,
// times, inode and link count, and the directory's own times under ".".
// A report that wrote and put things back still changes a ctime.

struct entry_state {
  char type = 'f';  // 'f' file, 'd' directory, 'o' anything else
  std::string bytes;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;

  bool operator==(const entry_state&) const = default;
};

using dir_snapshot = std::map<std::string, entry_state>;

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

entry_state state_of(const std::string& path, const struct stat& st) {
  entry_state e;
  e.type = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 'o';
  if (e.type == 'f') e.bytes = read_file(path);
  e.mtime_ns = nanoseconds(st.st_mtim);
  e.ctime_ns = nanoseconds(st.st_ctim);
  e.inode = static_cast<std::uint64_t>(st.st_ino);
  e.links = static_cast<std::uint64_t>(st.st_nlink);
  return e;
}

void add_entries(const std::string& dir, const std::string& prefix,
                 dir_snapshot* s) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> subdirs;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    (*s)[prefix + name] = state_of(path, st);
    if (S_ISDIR(st.st_mode)) subdirs.push_back(name);
  }
  closedir(d);
  for (const std::string& sub : subdirs) {
    add_entries(dir + "/" + sub, prefix + sub + "/", s);
  }
}

// Every entry below dir, by its path relative to dir.
dir_snapshot snapshot(const std::string& dir) {
  dir_snapshot s;
  struct stat st {};
  if (lstat(dir.c_str(), &st) == 0) s["."] = state_of(dir, st);
  add_entries(dir, "", &s);
  return s;
}

// The differences between two snapshots in words; empty when none.
std::string changes(const dir_snapshot& before, const dir_snapshot& after) {
  std::string out;
  for (const auto& [name, e] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      out += "  removed " + name + "\n";
    } else if (!(it->second == e)) {
      const entry_state& a = it->second;
      out += "  changed " + name + ":";
      if (a.type != e.type) out += " type";
      if (a.bytes != e.bytes) out += " bytes";
      if (a.mtime_ns != e.mtime_ns) out += " mtime";
      if (a.ctime_ns != e.ctime_ns) out += " ctime";
      if (a.inode != e.inode) out += " inode";
      if (a.links != e.links) out += " links";
      out += "\n";
    }
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) out += "  added " + entry.first + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// The report, read from its JSON with every key where the interface puts
// it; members added after those are let be. Problems are collected rather
// than thrown, so that one wrong key does not hide what else is wrong.

struct report_fragment {
  std::string file;
  bool is_new = false;
};

struct report_group {
  std::int64_t group = 0;
  std::string name;
  std::string name_hex;
  bool complete = false;
  bool is_new = false;
  bool writes_something = false;
  std::string writes;
  bool ish_taken = false;
  std::vector<std::string> result_lines;
  std::vector<report_fragment> fragments;  // of every part
};

struct report_view {
  bool nothing_new = false;
  std::vector<report_group> groups;
  std::vector<std::string> deletes;
  bool has_fatal = false;
  std::string fatal_message;
  std::int64_t fatal_group = 0;
  std::int64_t summary_groups = -1;
  std::int64_t summary_complete = -1;
  std::int64_t summary_incomplete = -1;
};

struct json_walk {
  std::vector<std::string> problems;
};

const json_value k_missing{};

// Member `index` of object v, which must be named key and be of kind kind.
const json_value& member(json_walk* w, const json_value& v, std::size_t index,
                         const char* key, json_kind kind,
                         const std::string& where, bool may_be_null = false) {
  if (v.kind != json_kind::object) {
    w->problems.push_back(where + " is no object");
    return k_missing;
  }
  if (index >= v.members.size() || v.members[index].first != key) {
    w->problems.push_back(where + ": member " + std::to_string(index) +
                          " is not \"" + key + "\"");
    const json_value* found = json_member(v, key);
    return found != nullptr && found->kind == kind ? *found : k_missing;
  }
  const json_value& m = v.members[index].second;
  if (m.kind != kind && !(may_be_null && m.kind == json_kind::null)) {
    w->problems.push_back(where + "." + key + " is a " +
                          json_kind_name(m.kind) + ", not a " +
                          json_kind_name(kind));
    return k_missing;
  }
  return m;
}

std::vector<std::string> strings(json_walk* w, const json_value& v,
                                 const std::string& where) {
  std::vector<std::string> out;
  for (const json_value& item : v.items) {
    if (item.kind != json_kind::string) {
      w->problems.push_back(where + " holds a " + json_kind_name(item.kind));
    } else {
      out.push_back(item.text);
    }
  }
  return out;
}

void read_fragments(json_walk* w, const json_value& part,
                    const std::string& where, report_group* g) {
  static const char* const k_keys[] = {"file",      "new",   "first_line",
                                       "last_line", "start", "end"};
  const json_value& list =
      member(w, part, 5, "fragments", json_kind::array, where);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const json_value& f = list.items[i];
    const std::string at = where + ".fragments[" + std::to_string(i) + "]";
    report_fragment r;
    r.file = member(w, f, 0, k_keys[0], json_kind::string, at).text;
    r.is_new = member(w, f, 1, k_keys[1], json_kind::boolean, at).boolean;
    for (std::size_t k = 2; k < 6; ++k) {
      member(w, f, k, k_keys[k], json_kind::number, at);
    }
    g->fragments.push_back(r);
  }
}

report_group read_group(json_walk* w, const json_value& v,
                        const std::string& where) {
  report_group g;
  g.group = member(w, v, 0, "group", json_kind::number, where).number;
  g.name = member(w, v, 1, "name", json_kind::string, where).text;
  g.name_hex = member(w, v, 2, "name_hex", json_kind::string, where).text;
  g.complete = member(w, v, 3, "complete", json_kind::boolean, where).boolean;
  g.is_new = member(w, v, 4, "new", json_kind::boolean, where).boolean;
  const json_value& writes =
      member(w, v, 5, "writes", json_kind::string, where, true);
  g.writes_something = writes.kind == json_kind::string;
  g.writes = writes.text;
  g.ish_taken = member(w, v, 6, "ish_taken", json_kind::boolean, where).boolean;
  g.result_lines =
      strings(w, member(w, v, 7, "result_lines", json_kind::array, where),
              where + ".result_lines");
  const json_value& parts = member(w, v, 8, "parts", json_kind::array, where);
  for (std::size_t i = 0; i < parts.items.size(); ++i) {
    const json_value& p = parts.items[i];
    const std::string at = where + ".parts[" + std::to_string(i) + "]";
    member(w, p, 0, "part", json_kind::number, at);
    member(w, p, 1, "part_count", json_kind::number, at);
    member(w, p, 2, "total_lines", json_kind::number, at);
    member(w, p, 3, "held", json_kind::array, at);
    member(w, p, 4, "missing", json_kind::array, at);
    read_fragments(w, p, at, &g);
  }
  member(w, v, 9, "missing_parts", json_kind::array, where);
  return g;
}

report_view read_report(json_walk* w, const json_value& v) {
  report_view r;
  if (member(w, v, 0, "version", json_kind::number, "report").number != 1) {
    w->problems.push_back("report.version is not 1");
  }
  r.nothing_new =
      member(w, v, 1, "nothing_new", json_kind::boolean, "report").boolean;
  const json_value& groups =
      member(w, v, 2, "groups", json_kind::array, "report");
  for (std::size_t i = 0; i < groups.items.size(); ++i) {
    r.groups.push_back(
        read_group(w, groups.items[i], "groups[" + std::to_string(i) + "]"));
  }
  r.deletes = strings(w, member(w, v, 3, "deletes", json_kind::array, "report"),
                      "deletes");
  const json_value& fatal =
      member(w, v, 4, "fatal", json_kind::object, "report", true);
  r.has_fatal = fatal.kind == json_kind::object;
  if (r.has_fatal) {
    r.fatal_message =
        member(w, fatal, 0, "message", json_kind::string, "fatal").text;
    r.fatal_group =
        member(w, fatal, 1, "group", json_kind::number, "fatal").number;
  }
  const json_value& s = member(w, v, 5, "summary", json_kind::object, "report");
  r.summary_groups =
      member(w, s, 0, "groups", json_kind::number, "summary").number;
  r.summary_complete =
      member(w, s, 1, "complete", json_kind::number, "summary").number;
  r.summary_incomplete =
      member(w, s, 2, "incomplete", json_kind::number, "summary").number;
  return r;
}

// ---------------------------------------------------------------------------
// What velkor printed.

std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool is_progress_line(const std::string& line, const std::string& word) {
  return line.compare(0, word.size(), word) == 0 &&
         line.find_first_not_of('.', word.size()) == std::string::npos;
}

const std::string k_no_new = "No new ish file";

// The result lines of a run: after the Analyze line, neither an Extract
// progress line nor the closing "No new ish file".
std::vector<std::string> result_lines_of(const std::string& out) {
  const std::vector<std::string> lines = output_lines(out);
  std::vector<std::string> results;
  bool after_analyze = false;
  for (const std::string& line : lines) {
    if (!after_analyze) {
      after_analyze = is_progress_line(line, "Analyze");
      continue;
    }
    if (is_progress_line(line, "Extract")) continue;
    results.push_back(line);
  }
  if (!results.empty() && results.back() == k_no_new) results.pop_back();
  return results;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The bytes that upper-case hex digits spell; false when they spell none.
bool bytes_of_hex(const std::string& hex, std::string* bytes) {
  static const std::string k_digits = "0123456789ABCDEF";
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::size_t hi = k_digits.find(hex[i]);
    const std::size_t lo = k_digits.find(hex[i + 1]);
    if (hi == std::string::npos || lo == std::string::npos) return false;
    bytes->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// "NAME.%NN", "NAME.%N" and "NAME.%": what velkor reads as a leftover.
bool is_leftover_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size() ||
      name[dot + 1] != '%') {
    return false;
  }
  const std::string digits = name.substr(dot + 2);
  return digits.size() <= 2 &&
         digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// ---------------------------------------------------------------------------
// One run: the report first, then velkor, and every claim of the one held
// against what the other did.

struct run_outcome {
  bool read = false;     // the report could be read, or refused as velkor did
  bool refused = false;  // the report exited 2
  report_view report;
};

// Whether velkor got as far as comparing fragments: not when it refused
// the command line or could not read a file.
bool analysed(const std::string& out) {
  for (const std::string& line : output_lines(out)) {
    if (is_progress_line(line, "Analyze")) return true;
  }
  return false;
}

// Claims of the report that hold whatever velkor does.
void check_report_alone(const report_view& r, int report_status,
                        const dir_snapshot& before) {
  std::size_t complete = 0;
  bool any_new = false;
  std::set<std::string> writes;
  for (std::size_t i = 0; i < r.groups.size(); ++i) {
    const report_group& g = r.groups[i];
    SCOPED_TRACE("group " + std::to_string(i + 1) + " " + g.name);
    EXPECT_EQ(g.group, static_cast<std::int64_t>(i + 1));
    // "name" is for reading; the exact bytes are in "name_hex".
    std::string name;
    EXPECT_TRUE(bytes_of_hex(g.name_hex, &name)) << g.name_hex;
    complete += g.complete ? 1 : 0;
    any_new = any_new || g.is_new;
    bool new_fragment = false;
    for (const report_fragment& f : g.fragments) {
      new_fragment = new_fragment || f.is_new;
      std::string path = f.file;
      while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
      if (path.compare(0, 1, "/") != 0) {
        EXPECT_EQ(before.count(path), 1u) << "fragment of " << f.file;
      }
      // A leftover that a pattern matches is read as a log as well.
      EXPECT_TRUE(f.is_new || is_leftover_name(f.file)) << f.file;
    }
    EXPECT_EQ(g.is_new, new_fragment);
    if (!g.is_new || r.nothing_new) {
      EXPECT_FALSE(g.writes_something) << g.writes;
    }
    if (!g.writes_something) {
      EXPECT_TRUE(g.result_lines.empty()) << joined(g.result_lines);
      continue;
    }
    EXPECT_TRUE(writes.insert(g.writes).second) << "written twice " << g.writes;
    const std::string base = gen_dos_base_name(name) + ".";
    EXPECT_EQ(g.writes.compare(0, base.size(), base), 0) << g.writes;
    const std::string ext =
        g.writes.substr(std::min(base.size(), g.writes.size()));
    const bool temporary = is_leftover_name(g.writes) && ext.size() == 3;
    const bool finished =
        ext == "ISH" ||
        (ext.size() == 3 && ext[0] == 'I' &&
         ext.find_first_not_of("0123456789", 1) == std::string::npos);
    ASSERT_FALSE(g.result_lines.empty());
    if (g.complete) {
      // Only a run that found every finished name taken keeps the
      // temporary name of a complete file.
      EXPECT_TRUE(finished || (temporary && g.ish_taken)) << g.writes;
      EXPECT_EQ(g.result_lines.back(), "Extract to " + g.writes);
    } else {
      EXPECT_TRUE(temporary) << g.writes;
      EXPECT_EQ(g.result_lines.back(),
                "Create temporary file (" + g.writes + ")");
    }
    const bool says_taken =
        g.result_lines.front() == "Already exist ish file " + base + "ISH";
    EXPECT_EQ(g.ish_taken, says_taken) << joined(g.result_lines);
    EXPECT_EQ(g.result_lines.size(), g.ish_taken ? 2u : 1u);
  }
  EXPECT_EQ(r.nothing_new, !any_new);
  EXPECT_EQ(r.summary_groups, static_cast<std::int64_t>(r.groups.size()));
  EXPECT_EQ(r.summary_complete, static_cast<std::int64_t>(complete));
  EXPECT_EQ(r.summary_incomplete,
            static_cast<std::int64_t>(r.groups.size() - complete));
  EXPECT_EQ(report_status, complete == r.groups.size() ? 0 : 1);
  if (r.nothing_new) {
    EXPECT_TRUE(r.deletes.empty());
    EXPECT_FALSE(r.has_fatal);
  }
  if (r.has_fatal) {
    EXPECT_GE(r.fatal_group, 1);
    EXPECT_LE(r.fatal_group, static_cast<std::int64_t>(r.groups.size()));
    EXPECT_TRUE(r.deletes.empty()) << joined(r.deletes);
    for (const report_group& g : r.groups) {
      if (g.group >= r.fatal_group) {
        EXPECT_FALSE(g.writes_something) << "group " << g.group;
      }
    }
  }
  for (std::size_t i = 1; i < r.deletes.size(); ++i) {
    EXPECT_LT(r.deletes[i - 1], r.deletes[i]) << "deletes out of order";
  }
}

// What velkor did, against what the report said it would do.
void check_velkor_run(const report_view& r, const run_result& run,
                      const dir_snapshot& before, const dir_snapshot& after) {
  EXPECT_TRUE(analysed(run.out))
      << "velkor refused the command line and the report did not: " << run.err;
  const bool said_no_new = ends_with(run.out, k_no_new + "\n");
  EXPECT_EQ(r.nothing_new, said_no_new);
  if (said_no_new) {
    EXPECT_EQ(changes(before, after), "");
  }

  std::set<std::string> appeared, disappeared;
  for (const auto& [name, e] : after) {
    const auto it = before.find(name);
    if (it == before.end()) {
      appeared.insert(name);
    } else if (name != "." && !(it->second.bytes == e.bytes &&
                                it->second.mtime_ns == e.mtime_ns &&
                                it->second.type == e.type)) {
      ADD_FAILURE() << "velkor changed " << name << ", which the report "
                    << "says nothing of";
    }
  }
  for (const auto& entry : before) {
    if (after.count(entry.first) == 0) disappeared.insert(entry.first);
  }
  std::set<std::string> writes;
  std::vector<std::string> result_lines;
  for (const report_group& g : r.groups) {
    if (g.writes_something) writes.insert(g.writes);
    result_lines.insert(result_lines.end(), g.result_lines.begin(),
                        g.result_lines.end());
  }
  EXPECT_EQ(appeared, writes) << "the files the run wrote";
  EXPECT_EQ(disappeared,
            std::set<std::string>(r.deletes.begin(), r.deletes.end()))
      << "the files the run deleted";
  EXPECT_EQ(result_lines_of(run.out), result_lines) << "the result lines";

  if (r.has_fatal) {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ends_with(run.err, "\n" + r.fatal_message + "\n"))
        << "standard error: " << run.err;
    EXPECT_TRUE(disappeared.empty());
  } else {
    EXPECT_EQ(run.status, 0) << "standard error: " << run.err;
    EXPECT_EQ(output_lines(run.err).size(), 1u)
        << "standard error: " << run.err;
  }
}

// Where the report runs: in the directory, or in its parent told to go
// there by -C or by --directory; or in the directory with every log named
// by its absolute path, which the report takes and velkor would not (velkor
// then gets the same names relative).
enum class report_place : unsigned char {
  here,
  short_option,
  long_option,
  absolute
};

// Runs the report and then (with logs named) velkor in dir.
run_outcome check_one_run(const std::string& dir,
                          const std::vector<std::string>& args,
                          report_place place) {
  run_outcome outcome;
  const bool failed_before = ::testing::Test::HasFailure();
  const dir_snapshot before = snapshot(dir);
  std::vector<std::string> report_args{"--json"};
  std::string report_dir = dir;
  if (place == report_place::absolute) {
    for (const std::string& a : args) report_args.push_back(dir + "/" + a);
  } else if (place != report_place::here) {
    const std::size_t slash = dir.rfind('/');
    report_dir = dir.substr(0, slash);
    const std::string leaf = dir.substr(slash + 1);
    if (place == report_place::short_option) {
      report_args.insert(report_args.begin(), {"-C", leaf});
    } else {
      report_args.insert(report_args.begin(), "--directory=" + leaf);
    }
  }
  if (place != report_place::absolute) {
    report_args.insert(report_args.end(), args.begin(), args.end());
  }
  const run_result report = run_report(report_dir, report_args);
  EXPECT_EQ(changes(before, snapshot(dir)), "") << "the report wrote";

  run_result run;
  if (report.status == 2) {
    // A usage error or an unreadable file: velkor must refuse as well,
    // before it writes anything.
    outcome.read = outcome.refused = true;
    if (!args.empty()) {
      run = run_velkor(dir, args);
      EXPECT_EQ(run.status, 1) << "velkor ran where the report refused";
      EXPECT_FALSE(analysed(run.out)) << "velkor ran where the report refused";
      EXPECT_EQ(changes(before, snapshot(dir)), "");
    }
    if (!failed_before && ::testing::Test::HasFailure()) {
      ADD_FAILURE() << "in " << dir << "\nreport " << joined(report_args)
                    << ": " << report.err << "\nvelkor: " << run.out << run.err;
    }
    return outcome;
  }
  const json_parse_result parsed = parse_json(report.out);
  if (!parsed.ok) {
    ADD_FAILURE() << "report output unreadable at byte " << parsed.error_at
                  << ": " << parsed.error << "; status " << report.status
                  << "\n"
                  << report.out.substr(0, 400) << report.err;
  } else {
    json_walk walk;
    outcome.report = read_report(&walk, parsed.value);
    outcome.read = walk.problems.empty();
    for (const std::string& p : walk.problems) ADD_FAILURE() << p;
  }
  if (outcome.read) check_report_alone(outcome.report, report.status, before);

  if (!args.empty()) {
    run = run_velkor(dir, args);
    if (outcome.read) {
      check_velkor_run(outcome.report, run, before, snapshot(dir));
    }
  }
  if (!failed_before && ::testing::Test::HasFailure()) {
    std::string files;
    for (const auto& entry : before) files += " " + entry.first;
    ADD_FAILURE() << "in " << dir << " before the run:" << files << "\nreport "
                  << joined(report_args) << " (status " << report.status
                  << "):\n"
                  << report.out << report.err << "\nvelkor (status "
                  << run.status << "):\n"
                  << run.out << run.err;
  }
  return outcome;
}

// ---------------------------------------------------------------------------
// The scenarios.

// What a scenario is there to show; checked so that a fixture that no
// longer reaches its case cannot pass quietly.
enum class aim : unsigned char {
  any,
  ish_taken,        // some group finds NAME.ISH taken
  keeps_temporary,  // a complete group keeps its temporary name
  fatal,            // some run stops on a fatal error
  refused,          // the report refuses the command line, as velkor does
  nothing_new_last  // the last run finds nothing new
};

// The runs of a scenario in turn: files added and removed before each,
// and velkor's arguments (none: the report alone).
using layout = std::vector<scenario_step>;

struct exact_case {
  const char* name;
  layout (*lay_out)(const std::string& dir, std::uint64_t seed);
  std::vector<std::uint64_t> seeds;
  aim goal = aim::any;
  bool from_parent = false;  // the report runs with -C or --directory
  bool absolute = false;     // the report gets the logs' absolute paths
};

layout runs(std::vector<std::vector<std::string>> args) {
  layout l;
  for (std::vector<std::string>& a : args) l.push_back({{}, {}, std::move(a)});
  return l;
}

gen_options small(gen_options o) {
  o.files = 3;
  o.logs = 3;
  o.min_lines = 30;
  o.max_lines = 120;
  return o;
}

gen_corpus written_corpus(const std::string& dir, std::uint64_t seed,
                          const gen_options& o) {
  gen_corpus c = generate_corpus(seed, o);
  EXPECT_TRUE(write_corpus(c, dir)) << dir;
  return c;
}

std::string two_digits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) +
         static_cast<char>('0' + n % 10);
}

// Takes NAME.ext for every extension given, as empty files or directories.
void take_names(const std::string& dir, const std::string& base,
                const std::vector<std::string>& extensions, bool as_dirs) {
  for (const std::string& ext : extensions) {
    const std::string path = dir + "/" + base + "." + ext;
    if (as_dirs) {
      EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    } else {
      write_file(path, "");
    }
  }
}

std::vector<std::string> numbered(const std::string& lead, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(lead + two_digits(i));
  return out;
}

void move_file(const std::string& from, const std::string& to) {
  EXPECT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " " << to;
}

layout all_logs_with_leftovers(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.leftovers = 4;
  written_corpus(dir, seed, o);
  return runs({{"*"}});
}

gen_options with_defects() {
  gen_options o = small(gen_options{});
  o.missing_prob = 0.5;
  o.repeat_prob = 0.5;
  o.partial_prob = 0.5;
  o.spread_prob = 0.3;
  o.lost_prob = 0.2;
  o.leftovers = 2;
  return o;
}

layout defects(const std::string& dir, std::uint64_t seed) {
  return runs({gen_log_names(written_corpus(dir, seed, with_defects()))});
}

// Every feature and defect at once, with short parts so that they meet.
layout everything(const std::string& dir, std::uint64_t seed) {
  gen_options o;
  o.files = 5;
  o.logs = 4;
  o.max_parts = 4;
  o.min_lines = 10;
  o.max_lines = 80;
  o.banner_prob = 0.7;
  o.sjis_name_prob = 0.3;
  o.directory_name_prob = 0.2;
  o.drive_name_prob = 0.2;
  o.short_line_prob = 0.1;
  o.ctrl_z_prob = 0.1;
  o.inside_other_prob = 0.05;
  o.long_other_prob = 0.05;
  o.see_below_prob = 0.2;
  o.repeat_prob = 0.4;
  o.partial_prob = 0.4;
  o.lost_prob = 0.2;
  o.corrupt_prob = 0.2;
  o.leftovers = 5;
  const std::vector<std::string> logs =
      gen_log_names(written_corpus(dir, seed, o));
  return runs({{logs[0], logs[1]}, {logs[2], logs[3]}});
}

// Many postings of a few separators' worth of lines each.
layout small_postings(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.small_postings = 30;
  o.leftovers = 3;
  return runs({gen_log_names(written_corpus(dir, seed, o))});
}

layout shift_jis_names(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.sjis_name_prob = 1.0;
  o.directory_name_prob = 0.3;
  o.drive_name_prob = 0.2;
  o.missing_prob = 0.3;
  o.leftovers = 3;
  return runs({gen_log_names(written_corpus(dir, seed, o))});
}

layout one_log_at_a_time(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.logs = 4;
  o.partial_prob = 0.4;
  o.spread_prob = 0.4;
  o.missing_prob = 0.2;
  o.leftovers = 2;
  std::vector<std::vector<std::string>> args;
  for (const std::string& log : gen_log_names(written_corpus(dir, seed, o))) {
    args.push_back({log});
  }
  return runs(args);
}

// The logs in a subdirectory, named by patterns of several forms; the
// leftovers and everything written stay in the current directory.
layout logs_in_a_subdirectory(const std::string& dir, std::uint64_t seed) {
  const gen_corpus c = written_corpus(dir + "/logs", seed, with_defects());
  for (const gen_leftover& l : c.leftovers) {
    move_file(dir + "/logs/" + l.name, dir + "/" + l.name);
  }
  const char* const patterns[] = {"logs/", "logs/*.log", "./logs/L000?",
                                  "logs/l*.Log"};
  return runs({{"logs/L0001"}, {patterns[seed % 4]}});
}

// Logs named twice over, by name and by pattern: each copy is scanned.
layout logs_named_twice(const std::string& dir, std::uint64_t seed) {
  const std::vector<std::string> logs =
      gen_log_names(written_corpus(dir, seed, with_defects()));
  std::vector<std::string> first = logs;
  first.push_back(logs.front());
  return runs({first, {"*", logs.back()}});
}

// "*.*" matches the leftovers and the finished files too: their lines are
// read again as logs.
layout every_file_as_a_log(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.leftovers = 3;
  o.missing_prob = 0.3;
  written_corpus(dir, seed, o);
  return runs({{"*"}, {"*.*"}, {"*.*"}});
}

// Leftovers named NAME.% and NAME.%N: read as leftovers, yet no temporary
// name of the two-digit kind.
layout short_leftover_names(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.leftovers = 4;
  o.missing_prob = 0.3;
  const gen_corpus c = written_corpus(dir, seed, o);
  for (std::size_t i = 0; i < c.leftovers.size() && i < 2; ++i) {
    const std::string& name = c.leftovers[i].name;  // NAME.%NN
    const std::string shorter = name.substr(0, name.size() - 2) +
                                (i == 0 ? "" : name.substr(name.size() - 1));
    move_file(dir + "/" + name, dir + "/" + shorter);
  }
  return runs({gen_log_names(c), gen_log_names(c)});
}

// Clean corpora, so that most files come out whole and meet their names.
layout ish_taken_for_some(const std::string& dir, std::uint64_t seed) {
  const gen_corpus c = written_corpus(dir, seed, small(gen_clean_options()));
  for (std::size_t i = 0; i < c.files.size(); i += 2) {
    take_names(dir, gen_dos_base_name(c.files[i].name), {"ISH"}, false);
  }
  return runs({gen_log_names(c)});
}

layout ish_and_six_numbers_taken(const std::string& dir, std::uint64_t seed) {
  const gen_corpus c = written_corpus(dir, seed, small(gen_clean_options()));
  std::vector<std::string> taken = numbered("I", 6);
  taken.push_back("ISH");
  for (const gen_ish_file& f : c.files) {
    take_names(dir, gen_dos_base_name(f.name), taken, false);
  }
  return runs({gen_log_names(c)});
}

layout every_finished_name_taken(const std::string& dir, std::uint64_t seed) {
  const gen_corpus c = written_corpus(dir, seed, small(gen_clean_options()));
  std::vector<std::string> taken = numbered("I", 100);
  taken.push_back("ISH");
  take_names(dir, gen_dos_base_name(c.files[0].name), taken, false);
  return runs({gen_log_names(c)});
}

// Entries other than plain files on the names velkor picks from or reads:
// finished names taken by a dangling link, a directory and a link to a
// name still free; leftovers reached through a link and a hard link.
layout odd_entries(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_clean_options());
  o.missing_prob = 0.4;
  o.leftovers = seed % 2 == 0 ? 0 : 3;
  const gen_corpus c = written_corpus(dir, seed, o);
  if (seed % 2 == 0) {
    for (const gen_ish_file& f : c.files) {
      const std::string name = gen_dos_base_name(f.name);
      const std::string base = dir + "/" + name;
      EXPECT_EQ(symlink("nowhere", (base + ".ISH").c_str()), 0);
      EXPECT_EQ(mkdir((base + ".I00").c_str(), 0755), 0);
      EXPECT_EQ(symlink((name + ".I02").c_str(), (base + ".I01").c_str()), 0);
    }
  } else {
    for (const gen_leftover& l : c.leftovers) {
      const std::string path = dir + "/" + l.name;
      const std::string stem = path.substr(0, path.size() - 2);
      if (l.name.compare(l.name.size() - 2, 2, "00") != 0) continue;
      EXPECT_EQ(symlink(l.name.c_str(), (stem + "50").c_str()), 0);
      EXPECT_EQ(link(path.c_str(), (stem + "51").c_str()), 0);
    }
  }
  return runs({gen_log_names(c), gen_log_names(c)});
}

// Three files, one whole (its first half from a leftover the run would
// delete) and two cut short; every temporary name of one of them is
// taken. Which one, and so where the run stops among the groups, moves
// with the seed.
layout temporaries_taken(const std::string& dir, std::uint64_t seed,
                         bool as_dirs, bool finished_taken_too) {
  const char* const names[] = {"ALPHA.LZH", "MIDDLE.LZH", "OMEGA.LZH"};
  std::vector<gen_ish_file> files;
  for (std::size_t i = 0; i < 3; ++i) {
    files.push_back(gen_make_file(names[i], {90}, 12, false, seed * 10 + i));
  }
  const std::size_t whole = seed % 3;
  const std::size_t taken = finished_taken_too ? whole : (seed + 1) % 3;
  std::vector<gen_posting> postings;
  for (std::size_t i = 0; i < 3; ++i) {
    gen_posting p;
    p.file = i;
    p.lines = {i == whole ? 40 : 1, i == whole ? 90 : 50};
    postings.push_back(p);
  }
  gen_corpus c = gen_hand_corpus(files, {postings});
  const std::string base = gen_dos_base_name(names[taken]);
  if (!finished_taken_too) {
    c.leftovers.push_back(
        {gen_dos_base_name(names[whole]) + ".%00", whole, 0, {1, 50}});
  }
  EXPECT_TRUE(write_corpus(c, dir)) << dir;
  take_names(dir, base, numbered("%", 100), as_dirs);
  if (finished_taken_too) {
    std::vector<std::string> finished = numbered("I", 100);
    finished.push_back("ISH");
    take_names(dir, base, finished, false);
  }
  return runs({gen_log_names(c)});
}

layout temporaries_taken_by_files(const std::string& dir, std::uint64_t seed) {
  return temporaries_taken(dir, seed, false, false);
}

layout temporaries_taken_by_dirs(const std::string& dir, std::uint64_t seed) {
  return temporaries_taken(dir, seed, true, false);
}

layout every_name_of_a_whole_file_taken(const std::string& dir,
                                        std::uint64_t seed) {
  return temporaries_taken(dir, seed, false, true);
}

// Every file misses a piece; with these seeds none comes out whole, so the
// first run leaves only temporary files and the second finds its lines
// again in them.
layout same_logs_twice(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_clean_options());
  o.missing_prob = 1.0;
  const std::vector<std::string> logs =
      gen_log_names(written_corpus(dir, seed, o));
  return runs({logs, logs});
}

// A file cut over two logs, the first named twice: a temporary file, then
// nothing new, then the whole file and the temporary file deleted.
layout cut_over_two_logs(const std::string& dir, std::uint64_t seed) {
  const gen_ish_file a = gen_make_file("A.LZH", {70}, 10, false, seed);
  gen_posting first, second;
  first.lines = {1, 40};
  second.lines = {35, 70};
  const gen_corpus c = gen_hand_corpus({a}, {{first}, {second}});
  EXPECT_TRUE(write_corpus(c, dir)) << dir;
  return runs({{"L0001"}, {"L0001"}, {"L0002"}});
}

// Announced names with wildcards, or with no name before the extension,
// beside files that a pattern of them would match.
layout odd_announced_names(const std::string& dir, std::uint64_t seed) {
  const char* const names[] = {"A?.LZH", "*.LZH", "SUB\\.LZH"};
  const std::string name = names[seed % 3];
  const gen_ish_file whole = gen_make_file(name, {60}, 10, false, seed);
  const gen_ish_file cut = gen_make_file(name, {60}, 10, false, seed + 1);
  gen_posting p, q;
  p.file = 0;
  p.lines = {1, 60};
  q.file = 1;
  q.lines = {1, 30};
  const gen_corpus c = gen_hand_corpus({whole, cut}, {{p, q}});
  EXPECT_TRUE(write_corpus(c, dir)) << dir;
  write_file(dir + "/AB.ISH", "");
  write_file(dir + "/AB.%00", "");
  return runs({gen_log_names(c), gen_log_names(c)});
}

// Months of downloads with each log deleted after its run, so that later
// runs depend on the leftovers alone.
layout months_of_downloads(const std::string&, std::uint64_t seed) {
  const scenario s =
      seed == 0 ? three_months_scenario() : three_parts_scenario();
  return s.steps;
}

// Several complete files and one cut short, all of one base name: each
// later one finds the names the earlier ones took in the same run. With
// the seed, all but one finished name is taken beforehand, or all of them
// and all but one temporary name.
layout one_base_name(const std::string& dir, std::uint64_t seed) {
  const char* const names[] = {"SAME.LZH", "SAME.ARC", "B:\\SAME.TXT",
                               "SUB\\SAME.DOC"};
  std::vector<gen_ish_file> files;
  std::vector<gen_posting> postings;
  for (std::size_t i = 0; i < 4; ++i) {
    files.push_back(gen_make_file(names[i], {60}, 10, false, seed * 10 + i));
    gen_posting p;
    p.file = i;
    p.lines = {1, i == 3 ? 30 : 60};
    postings.push_back(p);
  }
  const gen_corpus c = gen_hand_corpus(files, {postings});
  EXPECT_TRUE(write_corpus(c, dir)) << dir;
  if (seed % 3 >= 1) {
    std::vector<std::string> taken = numbered("I", 99);
    taken.push_back("ISH");
    take_names(dir, "SAME", taken, false);
  }
  if (seed % 3 == 2) {
    take_names(dir, "SAME", {"I99"}, false);
    take_names(dir, "SAME", numbered("%", 99), false);
  }
  return runs({gen_log_names(c)});
}

// Log names in Shift JIS, in UTF-8 and in Latin-1, found by patterns that
// match bytes.
layout odd_log_names(const std::string& dir, std::uint64_t seed) {
  const gen_corpus c = written_corpus(dir, seed, with_defects());
  const char* const names[] = {"\x93\xFA\x96\x7B.LOG",
                               "\xE6\x97\xA5\xE6\x9C\xAC.log", "\xE9t\xE9.Log"};
  for (std::size_t i = 0; i < 3; ++i) {
    move_file(dir + "/" + c.logs[i].name, dir + "/" + names[i]);
  }
  const char* const patterns[] = {"*", "????.LOG", "*.lOg", "\x93*"};
  return runs({{patterns[seed % 4]}, {"*"}});
}

// Command lines that velkor refuses before it writes anything: the report
// must refuse them too (exit status 2).
layout refused_command_lines(const std::string& dir, std::uint64_t seed) {
  const gen_corpus c = written_corpus(dir, seed, small(gen_options{}));
  switch (seed % 5) {
    case 0:  // a leftover that cannot be opened
      EXPECT_EQ(symlink("nowhere", (dir + "/Z.%00").c_str()), 0);
      return runs({{"*"}});
    case 1:  // a log that cannot be opened
      EXPECT_EQ(symlink("nowhere", (dir + "/Z.LOG").c_str()), 0);
      return runs({{"*"}});
    case 2:  // the first match is a directory
      EXPECT_EQ(mkdir((dir + "/D.LOG").c_str(), 0755), 0);
      return runs({{gen_log_names(c)[0], "D"}});
    case 3:  // a pattern that matches nothing
      return runs({{gen_log_names(c)[0], "NONE*"}});
    default:  // a switch after a log
      return runs({{gen_log_names(c)[0], "-x"}});
  }
}

layout menus_only(const std::string& dir, std::uint64_t seed) {
  write_file(dir + "/MENU.LOG", menu_text(static_cast<int>(seed)));
  return runs({{"MENU"}});
}

layout leftovers_alone(const std::string& dir, std::uint64_t seed) {
  gen_options o = small(gen_options{});
  o.leftovers = 6;
  written_corpus(dir, seed, o);
  return runs({{}});
}

const exact_case k_cases[] = {
    {"all_logs_with_leftovers", all_logs_with_leftovers, {1, 2}},
    {"defects", defects, {4, 5}},
    {"defects_from_parent", defects, {40, 41}, aim::any, true},
    {"defects_by_absolute_paths", defects, {43}, aim::any, false, true},
    {"one_log_at_a_time_by_absolute_paths",
     one_log_at_a_time,
     {12},
     aim::any,
     false,
     true},
    {"shift_jis_names", shift_jis_names, {7, 8}},
    {"everything", everything, {54, 55, 56}},
    {"small_postings", small_postings, {57, 58}},
    {"one_log_at_a_time", one_log_at_a_time, {10, 11}},
    {"one_log_at_a_time_from_parent", one_log_at_a_time, {42}, aim::any, true},
    {"logs_in_a_subdirectory", logs_in_a_subdirectory, {44, 45, 46, 47}},
    {"logs_named_twice", logs_named_twice, {48, 49}},
    {"every_file_as_a_log", every_file_as_a_log, {50, 51}},
    {"short_leftover_names", short_leftover_names, {52, 53}},
    {"ish_taken_for_some", ish_taken_for_some, {13, 14}, aim::ish_taken},
    {"ish_and_six_numbers_taken",
     ish_and_six_numbers_taken,
     {15, 16},
     aim::ish_taken},
    {"every_finished_name_taken",
     every_finished_name_taken,
     {17, 18},
     aim::keeps_temporary},
    {"odd_entries", odd_entries, {80, 81}},
    {"temporaries_taken_by_files",
     temporaries_taken_by_files,
     {0, 1, 2},
     aim::fatal},
    {"temporaries_taken_by_dirs",
     temporaries_taken_by_dirs,
     {3, 4, 5},
     aim::fatal},
    {"every_name_of_a_whole_file_taken",
     every_name_of_a_whole_file_taken,
     {6, 7},
     aim::fatal},
    {"same_logs_twice", same_logs_twice, {19, 24}, aim::nothing_new_last},
    {"cut_over_two_logs", cut_over_two_logs, {32}},
    {"odd_announced_names", odd_announced_names, {0, 1, 2}},
    {"months_of_downloads", months_of_downloads, {0, 1}},
    {"one_base_name", one_base_name, {60, 61, 62}},
    {"odd_log_names", odd_log_names, {64, 65, 66, 67}},
    {"refused_command_lines",
     refused_command_lines,
     {70, 71, 72, 73, 74},
     aim::refused},
    {"menus_only", menus_only, {3}, aim::nothing_new_last},
    {"leftovers_alone", leftovers_alone, {21, 22}, aim::nothing_new_last},
};

struct exact_param {
  const exact_case* c;
  std::uint64_t seed;
};

std::vector<exact_param> all_params() {
  std::vector<exact_param> out;
  for (const exact_case& c : k_cases) {
    for (std::uint64_t seed : c.seeds) out.push_back({&c, seed});
  }
  return out;
}

void PrintTo(const exact_param& p, std::ostream* os) {
  *os << p.c->name << " seed " << p.seed;
}

bool reached(aim goal, const std::vector<run_outcome>& outcomes) {
  for (const run_outcome& o : outcomes) {
    for (const report_group& g : o.report.groups) {
      if (goal == aim::ish_taken && g.ish_taken) return true;
      if (goal == aim::keeps_temporary && g.complete && g.writes_something &&
          is_leftover_name(g.writes)) {
        return true;
      }
    }
    if (goal == aim::fatal && o.report.has_fatal) return true;
    if (goal == aim::refused && o.refused) return true;
  }
  return goal == aim::any ||
         (goal == aim::nothing_new_last && !outcomes.empty() &&
          outcomes.back().report.nothing_new);
}

class report_exact : public ::testing::TestWithParam<exact_param> {};

TEST_P(report_exact, says_what_the_run_then_does) {
  const exact_param& p = GetParam();
  const std::string dir = make_run_dir();
  const layout steps = p.c->lay_out(dir, p.seed);
  const report_place place = p.c->absolute       ? report_place::absolute
                             : !p.c->from_parent ? report_place::here
                             : p.seed % 2 == 0   ? report_place::short_option
                                                 : report_place::long_option;
  std::vector<run_outcome> outcomes;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const scenario_step& step = steps[i];
    for (const std::string& name : step.drop) {
      EXPECT_EQ(std::remove((dir + "/" + name).c_str()), 0) << name;
    }
    for (const auto& [name, text] : step.add)
      write_file(dir + "/" + name, text);
    SCOPED_TRACE("run " + std::to_string(i + 1) + ": velkor " +
                 joined(step.args));
    outcomes.push_back(check_one_run(dir, step.args, place));
    if (!outcomes.back().read) break;
  }
  const bool all_read = outcomes.size() == steps.size() && !outcomes.empty() &&
                        outcomes.back().read;
  if (all_read) {
    EXPECT_TRUE(reached(p.c->goal, outcomes))
        << "the fixture no longer shows what it is for";
  }
  if (HasFailure()) {
    std::fprintf(stderr, "kept %s\n", dir.c_str());
  } else {
    remove_tree(dir);
  }
}

std::string param_name(const ::testing::TestParamInfo<exact_param>& info) {
  return std::string(info.param.c->name) + "_" +
         std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(scenarios, report_exact,
                         ::testing::ValuesIn(all_params()), param_name);

}  // namespace
