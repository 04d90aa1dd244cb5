#include "report/readable.h"

#include <cstdio>
std::string readable_name(std::string_view b, bool) { return readable_path(b); }
std::string readable_path(std::string_view b) {
  std::string s;
  for (char ch : b) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f) {
      char t[8];
      std::snprintf(t, sizeof t, "\\x%02X", c);
      s += t;
    } else
      s += static_cast<char>(c);
  }
  return s;
}
void append_json_text(std::string* out, std::string_view u) {
  append_json_path(out, u);
}
void append_json_path(std::string* out, std::string_view b) {
  *out += '"';
  for (char ch : b) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c < 0x20) {
      char t[8];
      std::snprintf(t, sizeof t, "\\u%04x", c);
      *out += t;
    } else if (c >= 0x80) {
      char t[8];
      std::snprintf(t, sizeof t, "\\udc%02x", c);
      *out += t;
    } else
      *out += static_cast<char>(c);
  }
  *out += '"';
}
std::string hex_bytes(std::string_view b) {
  std::string s;
  for (char ch : b) {
    const unsigned char c = static_cast<unsigned char>(ch);
    char t[4];
    std::snprintf(t, sizeof t, "%02X", c);
    s += t;
  }
  return s;
}
