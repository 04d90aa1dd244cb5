#pragma once
// Line classification done the slow, literal way: sscanf with the exact
// templates, strcspn and strlen, strstr. The matcher is checked against it.

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/line_class.h"

// The fields of a classified line, as copies of what sscanf stored.
struct reference_fields {
  std::string name;
  std::string label;
  std::int32_t number = 0;
  std::int32_t total = 0;
  std::int16_t part = 0;
  std::int16_t part_count = 0;
};

// Classifies the NUL-terminated line (at most 254 bytes) with one template
// set. fields may be null.
line_kind reference_classify_line(const char* line, template_set set,
                                  reference_fields* fields);

// The data line test alone.
bool reference_is_data_line(const char* line);

// sscanf(line, "<<< %s", word) == 1, with the word.
bool reference_leading_word(const char* line, std::string* word);

// strstr(label, "part") != null, label made a C string.
bool reference_label_has_part(std::string_view label);

// strstr for "part", then sscanf "part %d/%d" == 2; numbers cut to 16 bits.
bool reference_part_designation(std::string_view label, std::int16_t* part,
                                std::int16_t* part_count);
