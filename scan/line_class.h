#pragma once
// The classes of a line and the three template sets that decide them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/line_rules.h"

enum class line_kind : unsigned char {
  other,
  header,              // "<<< name ( comment ) [ number rest"
  labelled_header,     // "<<< name label ( comment ) [ number rest"
  banner,              // "=== <label part/count> [ number rest"
  separator,           // "--- name (n/t"
  labelled_separator,  // "--- name label (n/t"
  data,                // 78 or 79 bytes without blank or tab
};

enum class template_set : unsigned char { start, continuation, copy };

// Fields that the passes use; views into the classified line.
struct line_fields {
  std::string_view name;        // header and separator lines
  std::string_view label;       // labelled header, banner, labelled separator
  std::int32_t number = 0;      // separator: its own ish line number n
  std::int32_t total = 0;       // separator: the part's total t
  std::int16_t part = 0;        // banner: part number
  std::int16_t part_count = 0;  // banner: part count
};

// Classifies line[0, length) (NUL-terminated at line[length]; the text ends
// at its first NUL) with one template set, as sscanf with that set's literal
// templates would. fields may be null.
line_kind classify_line(const char* line, std::size_t length, template_set set,
                        line_fields* fields);

// classify_line for a line that begins with "<<<", "===" or "---".
line_kind classify_template_line(const char* line, std::size_t length,
                                 template_set set, line_fields* fields);

// The data line test alone.
bool is_data_line(const char* line, std::size_t length);

// The data line test for text[0, size): a line without its line end, not
// necessarily terminated.
bool is_data_span(const char* text, std::size_t size);

// True when the line begins with "<<<" and, after optional white space, has a
// run of non-white-space bytes: that run is the leading word.
bool leading_word(const char* line, std::size_t length, std::string_view* word);

// True when label contains "part".
bool label_has_part(std::string_view label);

// True when the label's first "part" reads as "part %d/%d": the two numbers.
bool part_designation(std::string_view label, std::int16_t* part,
                      std::int16_t* part_count);
