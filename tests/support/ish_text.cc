/*
 * Builds small ish texts from fixed rules, so that equal arguments give equal lines. The two line
 * builders return vectors in which line n sits at index n - 1, and ish_range cuts stretches out of
 * them for a fixture, while menu_text supplies the text to put between.
 */
#include "support/ish_text.h"

namespace {

std::string data_line(unsigned seed, int number) {
  static const char k_alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned state = seed * 2654435761u + static_cast<unsigned>(number) * 40503u;
  std::string line;
  for (int i = 0; i < 79; ++i) {
    // Unsigned arithmetic wraps, and the character is taken from the higher bits because the low
    // bits of such a generator repeat after few steps.
    state = state * 1103515245u + 12345u;
    line += k_alphabet[(state >> 16) % 64];
  }
  return line + "\n";
}

}  // namespace

std::vector<std::string> ish_file_lines(const std::string& name, int total,
                                        int every, unsigned seed) {
  std::vector<std::string> lines;
  lines.push_back("<<< " + name + " ( test file ) [ " +
                  std::to_string(total * 60) + " bytes ]\n");
  for (int n = 2; n <= total; ++n) {
    if (n % every == 0 || n == total) {
      lines.push_back("--- " + name + " (" + std::to_string(n) + "/" +
                      std::to_string(total) + ") ---\n");
    } else {
      lines.push_back(data_line(seed, n));
    }
  }
  return lines;
}

std::vector<std::string> ish_part_lines(const std::string& name, int part,
                                        int parts, int total, bool banner,
                                        int every, unsigned seed) {
  std::string designation =
      "part " + std::to_string(part) + "/" + std::to_string(parts);
  std::vector<std::string> lines;
  if (banner) {
    lines.push_back("=== <" + designation + "> [ " + std::to_string(total) +
                    " lines] ===\n");
  } else {
    lines.push_back("<<< " + name + " " + designation + " ( test ) [ " +
                    std::to_string(total * 60) + " ]\n");
  }
  for (int n = 2; n <= total; ++n) {
    if (n % every == 0 || n == total) {
      lines.push_back("--- " + name + " " + designation + " (" +
                      std::to_string(n) + "/" + std::to_string(total) +
                      ") ---\n");
    } else {
      // The part number goes into the seed, so that the same line number gets other data in
      // another part.
      lines.push_back(data_line(seed * 31u + static_cast<unsigned>(part), n));
    }
  }
  return lines;
}

std::string ish_range(const std::vector<std::string>& lines, int from, int to,
                      const std::string& eol) {
  std::string text;
  for (int n = from; n <= to; ++n) {
    const std::string& line = lines[static_cast<std::size_t>(n - 1)];
    // Swaps the final "\n" for eol, so each line must end in exactly one such character. from and
    // to must lie within the lines; from above to gives an empty text.
    text += line.substr(0, line.size() - 1) + eol;
  }
  return text;
}

std::string menu_text(int lines, const std::string& eol) {
  static const char* const k_menu[] = {"Main menu: (R)ead (D)ownload (G)oodbye",
                                       "Command? D",
                                       "-- More --",
                                       "",
                                       "File area 3: archives",
                                       "Read next message (Y/N)? Y"};
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(k_menu[i % 6]) + eol;
  return text;
}
