#pragma once
// Small hand-sized ish texts for fixtures: the lines of a file as the
// program must write them, each ending in "\n".

#include <string>
#include <vector>

// Lines 1..total of a file not split into parts: a plain header, data lines
// and a plain separator every `every` lines and as the last line.
std::vector<std::string> ish_file_lines(const std::string& name, int total,
                                        int every = 16, unsigned seed = 1);

// Lines 1..total of part `part` of `parts`: a part banner (or a labelled
// header) as line 1, labelled separators.
std::vector<std::string> ish_part_lines(const std::string& name, int part,
                                        int parts, int total,
                                        bool banner = true, int every = 16,
                                        unsigned seed = 1);

// Lines from..to (1-based, inclusive) joined, each line end replaced by eol.
std::string ish_range(const std::vector<std::string>& lines, int from, int to,
                      const std::string& eol = "\n");

// A few menu and prompt lines, none of them an ish line.
std::string menu_text(int lines = 3, const std::string& eol = "\n");
