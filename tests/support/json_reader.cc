/*
 * Parses one JSON text by recursive descent over a single shared cursor. parse_json starts
 * read_value at depth 0; read_value picks a reader by the first character, and read_array and
 * read_object call it again one level deeper for their contents. Each reader leaves the cursor
 * just past what it consumed, so the caller goes on from there. A failure records its offset and
 * reason in the cursor and comes back as false, which callers pass straight up without trying to
 * recover.
 */
#include "support/json_reader.h"

#include <limits>

namespace {

// Deep enough for any report, shallow enough that hostile input cannot
// exhaust the stack.
constexpr int k_depth_limit = 200;

// State shared by the readers during one parse. The offset at never passes text.size(), which
// keeps the substr calls from throwing. An empty error means that nothing has failed yet.
struct json_cursor {
  std::string_view text;
  std::size_t at = 0;
  std::size_t error_at = 0;
  std::string error;
};

// Returns false so that a reader can record a fault and leave in one statement. Only the first
// fault is kept, so a later call cannot overwrite the original position.
bool fail(json_cursor* c, std::size_t at, const char* why) {
  if (c->error.empty()) {
    c->error_at = at;
    c->error = why;
  }
  return false;
}

void skip_space(json_cursor* c) {
  while (c->at < c->text.size()) {
    const char ch = c->text[c->at];
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
    ++c->at;
  }
}

// Compares only the word's own length, so "nullx" passes here and the x is rejected by whoever
// reads next: the enclosing array or object, or the end check in parse_json. Near the end of the
// text substr gives a shorter piece, which simply doesn't match.
bool take_word(json_cursor* c, std::string_view word) {
  if (c->text.substr(c->at, word.size()) != word) {
    return fail(c, c->at, "unknown word");
  }
  c->at += word.size();
  return true;
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Reads the four hex digits after "\u".
bool read_hex4(json_cursor* c, std::uint32_t* code) {
  // Checked before the loop, which indexes four characters without further bounds checks.
  if (c->at + 4 > c->text.size()) return fail(c, c->at, "short \\u escape");
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int d = hex_digit(c->text[c->at + i]);
    if (d < 0) return fail(c, c->at + i, "bad hex digit in \\u escape");
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  c->at += 4;
  *code = v;
  return true;
}

// Picks the shortest encoding: the lead byte carries the top bits, and each following byte carries
// six more under 0x80. For example, 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string* out, std::uint32_t code) {
  auto byte = [out](std::uint32_t b) {
    out->push_back(static_cast<char>(static_cast<unsigned char>(b)));
  };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at the front of s, 0 if none.
std::size_t utf8_length(std::string_view s) {
  // Reading past the end yields 0, which is never in a continuation range, so a truncated sequence
  // is refused without separate length checks. The caller must pass at least one byte, since an
  // empty s would also read as 0 and count as length 1.
  auto at = [&s](std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  auto cont = [&at](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return at(i) >= lo && at(i) <= hi;
  };
  const unsigned b = at(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  // The narrowed second-byte ranges here and below refuse overlong forms (after 0xE0 and 0xF0),
  // encoded surrogates (after 0xED) and codes above 0x10FFFF (after 0xF4).
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Entered with the cursor just past the backslash; start points back at it so that most faults are
// reported where the escape begins.
bool read_escape(json_cursor* c, std::string* out) {
  const std::size_t start = c->at - 1;  // at the backslash
  if (c->at >= c->text.size()) return fail(c, start, "unterminated string");
  const char e = c->text[c->at++];
  switch (e) {
    case '"':
    case '\\':
    case '/':
      out->push_back(e);
      return true;
    case 'b':
      out->push_back('\b');
      return true;
    case 'f':
      out->push_back('\f');
      return true;
    case 'n':
      out->push_back('\n');
      return true;
    case 'r':
      out->push_back('\r');
      return true;
    case 't':
      out->push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return fail(c, start, "unknown escape");
  }
  std::uint32_t code = 0;
  if (!read_hex4(c, &code)) return false;
  if (code >= 0xD800 && code <= 0xDBFF) {
    std::uint32_t low = 0;
    if (c->text.substr(c->at, 2) != "\\u") {
      return fail(c, start, "high surrogate without a low one");
    }
    c->at += 2;
    if (!read_hex4(c, &low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
      return fail(c, start, "high surrogate without a low one");
    }
    append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }
  if (code >= 0xDC00 && code <= 0xDFFF) {
    // Bytes below 0x80 are valid UTF-8 on their own, so no writer escapes
    // them this way.
    if (code < 0xDC80 || code > 0xDCFF) {
      return fail(c, start, "lone low surrogate that is no byte escape");
    }
    out->push_back(static_cast<char>(static_cast<unsigned char>(code & 0xFF)));
    return true;
  }
  append_utf8(out, code);
  return true;
}

bool read_string(json_cursor* c, std::string* out) {
  const std::size_t start = c->at;
  if (c->at >= c->text.size() || c->text[c->at] != '"') {
    return fail(c, c->at, "expected a string");
  }
  ++c->at;
  for (;;) {
    if (c->at >= c->text.size()) return fail(c, start, "unterminated string");
    const unsigned char ch = static_cast<unsigned char>(c->text[c->at]);
    if (ch == '"') {
      ++c->at;
      return true;
    }
    if (ch == '\\') {
      ++c->at;
      if (!read_escape(c, out)) return false;
      continue;
    }
    if (ch < 0x20) return fail(c, c->at, "control character in string");
    // Validates and copies a whole sequence at once, so the cursor never stops inside a multi-byte
    // character.
    const std::size_t n = utf8_length(c->text.substr(c->at));
    if (n == 0) return fail(c, c->at, "invalid UTF-8 in string");
    out->append(c->text.substr(c->at, n));
    c->at += n;
  }
}

// The caller must have seen a '-' or a digit at the cursor, because the first character is read
// without a bounds check.
bool read_number(json_cursor* c, std::int64_t* out) {
  const std::size_t start = c->at;
  const bool negative = c->text[c->at] == '-';
  if (negative) ++c->at;
  const std::size_t digits = c->at;
  // Accumulate the magnitude negated, so that int64's minimum fits.
  std::int64_t v = 0;
  constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();
  while (c->at < c->text.size() && c->text[c->at] >= '0' &&
         c->text[c->at] <= '9') {
    const int d = c->text[c->at] - '0';
    // Tests before multiplying, since signed overflow is undefined. Division truncates toward
    // zero, which gives the exact lower limit for v: with v at -922337203685477580 a next digit of
    // 8 reaches the minimum, while 9 is refused.
    if (v < (k_min + d) / 10) return fail(c, start, "number beyond int64");
    v = v * 10 - d;
    ++c->at;
  }
  if (c->at == digits) return fail(c, start, "expected a digit");
  // A single 0 passes, and so does -0, which reads as 0; 007 does not.
  if (c->at - digits > 1 && c->text[digits] == '0') {
    return fail(c, start, "leading zero");
  }
  if (c->at < c->text.size() &&
      (c->text[c->at] == '.' || c->text[c->at] == 'e' ||
       c->text[c->at] == 'E')) {
    return fail(c, c->at, "number is not whole");
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 without a sign must be
    // refused before the negation.
    if (v == k_min) return fail(c, start, "number beyond int64");
    v = -v;
  }
  *out = v;
  return true;
}

bool read_value(json_cursor* c, json_value* v, int depth);

bool read_array(json_cursor* c, json_value* v, int depth) {
  v->kind = json_kind::array;
  ++c->at;
  skip_space(c);
  if (c->at < c->text.size() && c->text[c->at] == ']') {
    ++c->at;
    return true;
  }
  for (;;) {
    v->items.emplace_back();
    // The pointer to the last element stays valid during the call, because items grows again only
    // after it returns. After a comma a value is required, so "[1,]" fails with "expected a
    // value".
    if (!read_value(c, &v->items.back(), depth + 1)) return false;
    skip_space(c);
    if (c->at >= c->text.size()) return fail(c, c->at, "unterminated array");
    const char ch = c->text[c->at++];
    if (ch == ']') return true;
    if (ch != ',') return fail(c, c->at - 1, "expected ',' or ']'");
    skip_space(c);
  }
}

bool read_object(json_cursor* c, json_value* v, int depth) {
  v->kind = json_kind::object;
  ++c->at;
  skip_space(c);
  if (c->at < c->text.size() && c->text[c->at] == '}') {
    ++c->at;
    return true;
  }
  for (;;) {
    const std::size_t key_at = c->at;
    std::string key;
    if (!read_string(c, &key)) return false;
    if (json_member(*v, key) != nullptr) {
      return fail(c, key_at, "repeated key");
    }
    skip_space(c);
    if (c->at >= c->text.size() || c->text[c->at] != ':') {
      return fail(c, c->at, "expected ':'");
    }
    ++c->at;
    v->members.emplace_back(std::move(key), json_value{});
    if (!read_value(c, &v->members.back().second, depth + 1)) return false;
    skip_space(c);
    if (c->at >= c->text.size()) return fail(c, c->at, "unterminated object");
    const char ch = c->text[c->at++];
    if (ch == '}') return true;
    if (ch != ',') return fail(c, c->at - 1, "expected ',' or '}'");
    skip_space(c);
  }
}

bool read_value(json_cursor* c, json_value* v, int depth) {
  // Bounds the recursion through arrays and objects. The outermost value has depth 0, so 201
  // nested arrays are accepted if the innermost is empty, but a value inside that one is refused.
  if (depth > k_depth_limit) return fail(c, c->at, "nested too deeply");
  skip_space(c);
  if (c->at >= c->text.size()) return fail(c, c->at, "expected a value");
  switch (c->text[c->at]) {
    case 'n':
      v->kind = json_kind::null;
      return take_word(c, "null");
    case 't':
      v->kind = json_kind::boolean;
      v->boolean = true;
      return take_word(c, "true");
    case 'f':
      v->kind = json_kind::boolean;
      v->boolean = false;
      return take_word(c, "false");
    case '"':
      v->kind = json_kind::string;
      return read_string(c, &v->text);
    case '[':
      return read_array(c, v, depth);
    case '{':
      return read_object(c, v, depth);
    default:
      v->kind = json_kind::number;
      if (c->text[c->at] == '-' ||
          (c->text[c->at] >= '0' && c->text[c->at] <= '9')) {
        return read_number(c, &v->number);
      }
      return fail(c, c->at, "expected a value");
  }
}

}  // namespace

json_parse_result parse_json(std::string_view text) {
  json_cursor c;
  c.text = text;
  json_parse_result result;
  bool ok = read_value(&c, &result.value, 0);
  if (ok) {
    skip_space(&c);
    // Without this check, input such as "1 2" would be accepted on the strength of its first
    // value.
    if (c.at != text.size()) ok = fail(&c, c.at, "text after the value");
  }
  result.ok = ok;
  if (!ok) {
    // Drops whatever was built before the fault, so a failed result holds a plain null value and
    // no partial tree.
    result.value = json_value{};
    result.error_at = c.error_at;
    result.error = c.error;
  }
  return result;
}

// Searches linearly in input order. The returned pointer refers into v, so it lasts only as long
// as v and its member list stay unchanged.
const json_value* json_member(const json_value& v, std::string_view key) {
  if (v.kind != json_kind::object) return nullptr;
  for (const auto& [name, value] : v.members) {
    if (name == key) return &value;
  }
  return nullptr;
}

const char* json_kind_name(json_kind kind) {
  switch (kind) {
    case json_kind::null:
      return "null";
    case json_kind::boolean:
      return "boolean";
    case json_kind::number:
      return "number";
    case json_kind::string:
      return "string";
    case json_kind::array:
      return "array";
    case json_kind::object:
      return "object";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "?";
}
