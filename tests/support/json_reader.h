#pragma once
// A small JSON reader for tests that check what a program prints. Strings
// come back as bytes: UTF-8, with \udc80 to \udcff (a surrogate escape)
// turned back into the one byte it stands for. Numbers are whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class json_kind : unsigned char {
  null,
  boolean,
  number,
  string,
  array,
  object
};

struct json_value {
  json_kind kind = json_kind::null;
  bool boolean = false;
  std::int64_t number = 0;
  std::string text;               // a string's bytes
  std::vector<json_value> items;  // an array's elements
  std::vector<std::pair<std::string, json_value>> members;  // in input order
};

struct json_parse_result {
  bool ok = false;
  json_value value;
  std::size_t error_at = 0;  // byte offset of the fault when !ok
  std::string error;         // what was wrong there
};

// Reads one JSON value filling the whole text (surrounding whitespace
// allowed). Refuses fractions, exponents, numbers beyond int64, invalid
// UTF-8, unpaired surrogates other than a byte escape, and repeated keys.
json_parse_result parse_json(std::string_view text);

// The member named key of an object; null when there is none or v is no
// object.
const json_value* json_member(const json_value& v, std::string_view key);

// The kind's name as JSON calls it, for failure messages.
const char* json_kind_name(json_kind kind);
