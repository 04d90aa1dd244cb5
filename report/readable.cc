/*
 * Turns raw name and path bytes into console text or JSON string literals, escaping what cannot
 * stand as a character. The JSON functions share append_json_string, which steps through the bytes
 * by UTF-8 character; readable_path steps the same way but writes \xNN escapes. readable_name
 * reads Shift JIS instead, through the conversion functions of platform/text_convert.h. A byte
 * that fits no character is escaped alone and reading resumes at the next one, so malformed input
 * still moves the loops forward.
 */
#include "report/readable.h"

#include <cstddef>

#include "platform/text_convert.h"

namespace {

constexpr char k_upper_hex[] = "0123456789ABCDEF";
constexpr char k_lower_hex[] = "0123456789abcdef";

// Goes through unsigned char because plain char may be signed: 0xE3 must not turn into a huge
// unsigned value, which would break the range tests and the hex table lookups.
unsigned byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

bool is_control_byte(unsigned c) { return c < 0x20 || c == 0x7F; }

void append_byte_escape(std::string* out, unsigned c) {
  out->append("\\x");
  out->push_back(k_upper_hex[c >> 4]);
  out->push_back(k_upper_hex[c & 0xF]);
}

void append_byte_escapes(std::string* out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    append_byte_escape(out, byte_at(bytes, i));
  }
}

// The length of the valid UTF-8 character at bytes[i], 0 when none begins
// there: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_char_length(std::string_view bytes, std::size_t i) {
  const unsigned c = byte_at(bytes, i);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  // Lead bytes differ in which second byte they allow, and the cases below narrow this range. E0
  // 80 80 is refused because 80 lies below A0.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so the two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // below U+0800: overlong
    if (c == 0xED) high = 0x9F;  // U+D800-U+DFFF: surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // below U+10000: overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // A continuation byte standing alone, or a byte that begins no UTF-8 character.
    return 0;
  }
  // Refuses a character cut off by the end of the bytes, and keeps the reads below in bounds. The
  // caller must pass i below the size, or the subtraction wraps.
  if (bytes.size() - i < length) return 0;
  const unsigned second = byte_at(bytes, i + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte_at(bytes, i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The code point of a C1 control when the valid UTF-8 character of this
// length at bytes[i] is one, else 0 (U+0080-U+009F are C2 80 to C2 9F).
unsigned c1_control_at(std::string_view bytes, std::size_t i,
                       std::size_t length) {
  if (length != 2 || byte_at(bytes, i) != 0xC2) return 0;
  const unsigned second = byte_at(bytes, i + 1);
  // After C2 the code point equals the second byte: C2 85 is U+0085.
  return second <= 0x9F ? second : 0;
}

void append_json_u_escape(std::string* out, const char* prefix, unsigned c) {
  out->append(prefix);
  out->push_back(k_lower_hex[c >> 4]);
  out->push_back(k_lower_hex[c & 0xF]);
}

// The JSON escape of a C0 control or DEL.
void append_json_control(std::string* out, unsigned c) {
  switch (c) {
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    default:
      append_json_u_escape(out, "\\u00", c);
  }
}

void append_json_string(std::string* out, std::string_view bytes) {
  out->push_back('"');
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned c = byte_at(bytes, i);
    const std::size_t length = utf8_char_length(bytes, i);
    if (length == 0) {
      // Python's surrogateescape: byte 0xXX (always 0x80 or above here, as
      // ASCII is valid) is the lone surrogate U+DCXX.
      append_json_u_escape(out, "\\udc", c);
    } else if (is_control_byte(c)) {
      // Looking at the first byte is enough to find these, since a valid multi-byte character
      // starts at C2 or above.
      append_json_control(out, c);
    } else if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (const unsigned c1 = c1_control_at(bytes, i, length); c1 != 0) {
      append_json_u_escape(out, "\\u00", c1);
    } else {
      out->append(bytes.substr(i, length));
    }
    i += length == 0 ? 1 : length;
  }
  out->push_back('"');
}

}  // namespace

std::string readable_name(std::string_view bytes, bool for_console) {
  std::string out;
  std::string utf8;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned c = byte_at(bytes, i);
    // Control bytes and ASCII are settled before the Shift JIS lookup, which is thus asked only
    // about positions whose byte is 0x80 or above.
    if (is_control_byte(c)) {
      append_byte_escape(&out, c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    utf8.clear();
    const std::size_t length = sjis_char_at(bytes, i, &utf8);
    if (length == 0) {
      // A code that is unassigned but has the shape of a character is
      // escaped whole: its second byte was never meant as ASCII.
      const std::size_t shape = sjis_char_length(bytes, i);
      // With no character shape either, one byte is escaped and the next is read afresh.
      append_byte_escapes(&out, bytes.substr(i, shape == 0 ? 1 : shape));
      i += shape == 0 ? 1 : shape;
      continue;
    }
    if (!for_console) {
      out.append(utf8);
    } else if (!utf8_to_console(utf8, &out)) {
      // Escapes the bytes of the log, not their UTF-8 conversion, so the reader sees what the name
      // really holds.
      append_byte_escapes(&out, bytes.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string readable_path(std::string_view name) {
  std::string converted;
  // The view points into converted or into name, so converted has to live as long as the loop
  // below. A name that does not convert is read as it stands.
  const std::string_view bytes =
      host_name_to_utf8(name, &converted) ? std::string_view(converted) : name;
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = utf8_char_length(bytes, i);
    if (length == 0) {
      append_byte_escape(&out, byte_at(bytes, i));
      ++i;
      continue;
    }
    const std::string_view character = bytes.substr(i, length);
    // The order matters: utf8_to_console adds the character to out when it succeeds, so the
    // control tests must come first to keep control characters off the console.
    if (is_control_byte(byte_at(bytes, i)) ||
        c1_control_at(bytes, i, length) != 0 ||
        !utf8_to_console(character, &out)) {
      append_byte_escapes(&out, character);
    }
    i += length;
  }
  return out;
}

// Does the same as append_json_bytes; the name merely says that the caller expects valid UTF-8.
void append_json_text(std::string* out, std::string_view utf8) {
  append_json_string(out, utf8);
}

void append_json_bytes(std::string* out, std::string_view bytes) {
  append_json_string(out, bytes);
}

void append_json_path(std::string* out, std::string_view name) {
  std::string converted;
  append_json_string(out, host_name_to_utf8(name, &converted)
                              ? std::string_view(converted)
                              : name);
}

std::string hex_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned c = byte_at(bytes, i);
    out.push_back(k_upper_hex[c >> 4]);
    out.push_back(k_upper_hex[c & 0xF]);
  }
  return out;
}
