// velkor_gen: writes a corpus of download logs for tests and benchmarks.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/generator.h"

namespace {

const char k_usage[] =
    "usage: velkor_gen --seed N --out DIR [--size BYTES] [--files N]\n"
    "                  [--logs N] [--small-postings N] [--leftovers N]\n"
    "                  [--parts MIN-MAX] [--lines MIN-MAX] [--every K]\n"
    "                  [--other-ratio X] [--line-ends crlf,lf,cr,mixed]\n"
    "                  [--start-in-leftover P] [--headers] [--chatter SHARE]\n"
    "                  [--clean] [--expected]\n"
    "--start-in-leftover puts the first lines of a part, with probability\n"
    "P, in a leftover instead of the logs. --headers opens every posting\n"
    "that begins mid-part with its part's header. --chatter makes that\n"
    "share of all lines chatter that looks like template lines (0.07: 7 %).\n"
    "--expected also writes DIR/expected/NAME.ISH for the files one run\n"
    "over all logs must finish (small corpora only).\n";

// Exits with status 2 in both uses: after an error, and with a null why for --help, which prints
// the text alone. Since it never returns, callers need no code for going on after it.
[[noreturn]] void usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "velkor_gen: %s\n", why);
  std::fputs(k_usage, stderr);
  std::exit(2);
}

// Reads decimal digits, then at most one suffix letter, which steps end forward so that the last
// check refuses whatever follows. "64M" gives 64 << 20 = 67108864, while "64MB" and "M" end in
// usage.
std::uint64_t number(const char* text) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text) usage("not a number");
  // Sizes may carry a binary suffix: 64M, 1G.
  if (*end == 'K' || *end == 'k')
    v <<= 10, ++end;
  else if (*end == 'M' || *end == 'm')
    v <<= 20, ++end;
  else if (*end == 'G' || *end == 'g')
    v <<= 30, ++end;
  if (*end != '\0') usage("not a number");
  return v;
}

// Splits at the first dash: "2-5" gives 2 and 5, and "7" gives 7 for both ends. The low end is
// copied into its own string because number refuses text that goes on after the digits. With
// nothing before the dash, number refuses the empty text.
void range(const char* text, std::int64_t* lo, std::int64_t* hi) {
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) {
    *lo = *hi = static_cast<std::int64_t>(number(text));
    return;
  }
  *lo = static_cast<std::int64_t>(number(std::string(text, dash).c_str()));
  *hi = static_cast<std::int64_t>(number(dash + 1));
}

std::vector<gen_line_end> line_ends(const std::string& list) {
  std::vector<gen_line_end> ends;
  std::size_t at = 0;
  // The <= lets an empty list or a trailing comma yield one last empty word, which is refused:
  // "lf," has size 3 and comes round again with at = 3. So the result is never empty, and main can
  // take empty ends to mean that the option was not given.
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    std::string word = list.substr(
        at, comma == std::string::npos ? std::string::npos : comma - at);
    if (word == "crlf")
      ends.push_back(gen_line_end::crlf);
    else if (word == "lf")
      ends.push_back(gen_line_end::lf);
    else if (word == "cr")
      ends.push_back(gen_line_end::cr);
    else if (word == "mixed")
      ends.push_back(gen_line_end::mixed);
    else
      usage("unknown line end");
    // Must come before the step below: npos + 1 wraps to 0 and would read the list again from its
    // start.
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return ends;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  bool have_seed = false, have_logs = false, have_ratio = false;
  bool clean = false, expected = false;
  std::string out;
  gen_options o;
  gen_options given;  // what the command line set, applied after --clean
  std::int64_t lo = 0, hi = 0;
  bool set_parts = false, set_lines = false, set_every = false;
  std::vector<gen_line_end> ends;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the option's value, so that the loop does not take it for an option. Call it
    // once for each option that has a value.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (a == "--seed")
      seed = number(value()), have_seed = true;
    else if (a == "--out")
      out = value();
    else if (a == "--size")
      given.target_bytes = number(value());
    else if (a == "--files")
      given.files = number(value());
    else if (a == "--logs")
      given.logs = number(value()), have_logs = true;
    else if (a == "--small-postings")
      given.small_postings = number(value());
    else if (a == "--leftovers")
      given.leftovers = number(value());
    else if (a == "--parts") {
      range(value(), &lo, &hi);
      given.min_parts = static_cast<int>(lo);
      given.max_parts = static_cast<int>(hi);
      set_parts = true;
    } else if (a == "--lines") {
      range(value(), &lo, &hi);
      given.min_lines = static_cast<std::int32_t>(lo);
      given.max_lines = static_cast<std::int32_t>(hi);
      set_lines = true;
    } else if (a == "--every") {
      given.separator_every = static_cast<std::int32_t>(number(value()));
      set_every = true;
    } else if (a == "--other-ratio") {
      given.other_ratio = std::strtod(value(), nullptr);
      have_ratio = true;
    } else if (a == "--line-ends") {
      ends = line_ends(value());
    } else if (a == "--start-in-leftover") {
      given.start_in_leftover_prob = std::strtod(value(), nullptr);
    } else if (a == "--headers") {
      given.posting_headers = true;
    } else if (a == "--chatter") {
      given.chatter = std::strtod(value(), nullptr);
    } else if (a == "--clean") {
      clean = true;
    } else if (a == "--expected") {
      expected = true;
    } else if (a == "--help" || a == "-h") {
      usage(nullptr);
    } else {
      usage("unknown option");
    }
  }
  // The seed needs a flag because 0 is a valid seed.
  if (!have_seed || out.empty()) usage("--seed and --out are required");
  // Replaces o whole, so it must come before the copies below. Where --clean stands among the
  // options makes no difference.
  if (clean) o = gen_clean_options();
  // These seven fields are copied whether given or not: without the option, the default of
  // gen_options replaces what --clean chose.
  o.target_bytes = given.target_bytes;
  o.files = given.files;
  o.small_postings = given.small_postings;
  o.leftovers = given.leftovers;
  o.start_in_leftover_prob = given.start_in_leftover_prob;
  o.posting_headers = given.posting_headers;
  o.chatter = given.chatter;
  // From here a field changes only if its option was given, so the values of --clean survive
  // otherwise.
  if (set_parts) o.min_parts = given.min_parts, o.max_parts = given.max_parts;
  if (set_lines) o.min_lines = given.min_lines, o.max_lines = given.max_lines;
  if (set_every) o.separator_every = given.separator_every;
  if (!ends.empty()) o.line_ends = ends;
  // Benchmark corpora are about half ish lines, in logs of some 16 MiB.
  if (have_ratio)
    o.other_ratio = given.other_ratio;
  else if (o.target_bytes != 0)
    o.other_ratio = 1.0;
  // An explicit --logs wins, then --size, then --small-postings; with none of them o keeps its own
  // count. A size of 1G gives 2^30 >> 24 = 64 logs, 16M gives the minimum of 3, and 1000 small
  // postings give 10.
  if (have_logs)
    o.logs = given.logs;
  else if (o.target_bytes != 0)
    o.logs = std::max<std::uint64_t>(3, o.target_bytes >> 24);
  else if (o.small_postings != 0)
    o.logs = std::max<std::size_t>(3, o.small_postings / 100);

  gen_corpus c = generate_corpus(seed, o);
  gen_write_stats st;
  // Also fills st, whose counts the closing summary prints. Failing to write gives status 1, apart
  // from the 2 of usage.
  if (!write_corpus(c, out, &st)) {
    std::fprintf(stderr, "velkor_gen: cannot write into %s\n", out.c_str());
    return 1;
  }
  if (expected) {
    // The finished files that one run over the corpus must make, beside it;
    // the model behind this is quadratic, so keep it to small corpora.
    std::string dir = out + "/expected";
    // With an error code the call reports failure without throwing. A directory that could not be
    // made shows up as a failed stream below.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Runs parallel to c.files: whole[i] tells whether file i is among the recovered ones.
    std::vector<bool> whole = gen_recovered_files(c);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      if (!whole[i]) continue;
      std::ofstream f(dir + "/" + gen_ish_file_name(c.files[i]),
                      std::ios::binary);
      f << gen_original_text(c.files[i]);
      // Catches a failed open too, since writing to such a stream leaves it failed.
      if (!f) {
        std::fprintf(stderr, "velkor_gen: cannot write into %s\n", dir.c_str());
        return 1;
      }
    }
  }
  std::printf(
      "velkor_gen: seed %llu: %zu files, %zu logs, %llu postings, %llu "
      "leftovers, %llu bytes (%llu of ish lines) in %s\n",
      static_cast<unsigned long long>(seed), c.files.size(), c.logs.size(),
      static_cast<unsigned long long>(st.postings),
      static_cast<unsigned long long>(st.leftover_files),
      static_cast<unsigned long long>(st.bytes),
      static_cast<unsigned long long>(st.ish_bytes), out.c_str());
  return 0;
}
