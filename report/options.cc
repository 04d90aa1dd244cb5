/*
 * Turns the argument vector into a report_options in one pass from left to right, ending at the
 * first error. Long options are looked up by find_long and stored by apply, while -C is handled in
 * the loop itself. An error comes back as text in the result and nothing is printed here, so the
 * caller must test it before using the other fields.
 */
#include "report/options.h"

#include <string_view>

#include "report/readable.h"

namespace {

struct long_option {
  std::string_view name;
  bool takes_value;
};

// apply takes whatever name it does not test for as "version", so a new entry here needs a branch
// of its own there.
constexpr long_option k_long_options[] = {
    {"directory", true},
    {"help", false},
    {"json", false},
    {"version", false},
};

// The long option that word (without "--" and "=value") names, exactly or
// as the only option it begins; null with *why set when none or several.
const long_option* find_long(std::string_view word, std::string* why) {
  const long_option* found = nullptr;
  int matches = 0;
  for (const long_option& o : k_long_options) {
    // An exact name wins at once, even if it also begins a longer one.
    if (o.name == word) return &o;
    // An empty word, as in "--=x", begins all the names and so ends up ambiguous.
    if (o.name.substr(0, word.size()) == word) {
      found = &o;
      ++matches;
    }
  }
  if (matches == 1) return found;
  *why = std::string(matches == 0 ? "unrecognized" : "ambiguous") +
         " option '--" + readable_path(word) + "'";
  return nullptr;
}

void apply(const long_option& o, std::string_view value, report_options* opts) {
  if (o.name == "directory") {
    opts->directories.emplace_back(value);
  } else if (o.name == "help") {
    opts->help = true;
  } else if (o.name == "json") {
    opts->json = true;
  } else {
    opts->version = true;
  }
}

}  // namespace

report_options parse_report_options(int argc, char** argv) {
  report_options opts;
  bool options_end = false;
  for (int i = 1; i < argc && opts.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      // "-" alone names a file, as it does for other tools' operands.
      opts.logs.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg.substr(0, 2) == "--") {
      const std::string_view body = arg.substr(2);
      const std::size_t eq = body.find('=');
      // Without '=', eq is npos and substr yields the whole body.
      const long_option* o = find_long(body.substr(0, eq), &opts.error);
      if (o == nullptr) break;
      if (!o->takes_value && eq != std::string_view::npos) {
        opts.error =
            "option '--" + std::string(o->name) + "' doesn't allow an argument";
      } else if (o->takes_value && eq != std::string_view::npos) {
        apply(*o, body.substr(eq + 1), &opts);
      } else if (o->takes_value) {
        if (i + 1 >= argc) {
          opts.error =
              "option '--" + std::string(o->name) + "' requires an argument";
        } else {
          // The next argument is the value whatever it looks like, even "--"; stepping i keeps the
          // loop from reading it again as an option.
          apply(*o, argv[++i], &opts);
        }
      } else {
        apply(*o, {}, &opts);
      }
    } else if (arg[1] == 'C') {
      // Both "-Cdir" and "-C dir" are taken.
      if (arg.size() > 2) {
        opts.directories.emplace_back(arg.substr(2));
      } else if (i + 1 >= argc) {
        opts.error = "option requires an argument -- 'C'";
      } else {
        opts.directories.emplace_back(argv[++i]);
      }
    } else {
      opts.error =
          "invalid option -- '" + readable_path(arg.substr(1, 1)) + "'";
    }
  }
  return opts;
}
