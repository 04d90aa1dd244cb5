// The test JSON reader: what it gives back is what the text says, byte for
// byte, and what it refuses it refuses at the right place.

#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A value in one canonical line: strings with every byte outside printable
// ASCII as \xHH, so that a wrong byte shows.
std::string render(const json_value& v) {
  // The kind alone decides which field is read. Arrays and objects call render again for their
  // contents, so one call covers the whole tree.
  switch (v.kind) {
    case json_kind::null:
      return "null";
    case json_kind::boolean:
      return v.boolean ? "true" : "false";
    case json_kind::number:
      return std::to_string(v.number);
    case json_kind::string: {
      std::string out = "\"";
      for (const char ch : v.text) {
        // Where char is signed, a byte such as 0x83 would be negative, and %02X would print it
        // widened to FFFFFF83.
        const auto b = static_cast<unsigned char>(ch);
        // Backslash and quote go out as \x5C and \x22, so a backslash in the result always starts
        // a hex escape and a bare quote always ends a string.
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
          out.push_back(ch);
        } else {
          char hex[8];
          (void)std::snprintf(hex, sizeof hex, "\\x%02X", b);
          out += hex;
        }
      }
      return out + "\"";
    }
    case json_kind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        out += (i > 0 ? "," : "") + render(v.items[i]);
      }
      return out + "]";
    }
    case json_kind::object: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        // Wrapping the key in a string value gives it the same escaping as any other text. Members
        // come out in stored order, so a reader that reordered them would fail the comparison.
        json_value key;
        key.kind = json_kind::string;
        key.text = v.members[i].first;
        out += (i > 0 ? "," : "") + render(key) + ":" +
               render(v.members[i].second);
      }
      return out + "}";
    }
  }
  return "?";
}

struct read_case {
  const char* what;
  std::string input;
  std::string want;  // the rendered value
};

const read_case k_reads[] = {
    {"members keep their order, whitespace anywhere",
     " {\"b\" : 1,\n\t\"a\":[true ,false,null, {}, []]}\r\n",
     "{\"b\":1,\"a\":[true,false,null,{},[]]}"},
    {"whole numbers to the ends of int64",
     "[0, -1, 9223372036854775807, -9223372036854775808]",
     "[0,-1,9223372036854775807,-9223372036854775808]"},
    {"short escapes", R"("\"\\\/\b\f\n\r\t")",
     "\"\\x22\\x5C/\\x08\\x0C\\x0A\\x0D\\x09\""},
    {"byte escapes become the bytes (Shift JIS)",
     R"("\udc83e\udc81[\udc83\udc80.LZH")", "\"\\x83e\\x81[\\x83\\x80.LZH\""},
    {"\\u escapes become UTF-8", R"("\u0041\u00e9\u20ac\u0000")",
     "\"A\\xC3\\xA9\\xE2\\x82\\xAC\\x00\""},
    {"a surrogate pair is one character", R"("\ud83d\ude00")",
     "\"\\xF0\\x9F\\x98\\x80\""},
    // The low half lies in the byte escapes' range: still a pair.
    {"a pair whose low half looks like a byte escape", R"("\uD83D\uDC80")",
     "\"\\xF0\\x9F\\x92\\x80\""},
    {"raw UTF-8 passes as it is", "\"\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80\"",
     "\"\\xC3\\xA9\\xE3\\x81\\x82\\xF0\\x9F\\x98\\x80\""},
};

TEST(json_reader, reads_what_the_text_says) {
  for (const read_case& c : k_reads) {
    const json_parse_result r = parse_json(c.input);
    // A failed parse ends the test here, before its value is compared.
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error << " at " << r.error_at;
    EXPECT_EQ(render(r.value), c.want) << c.what;
  }
}

TEST(json_reader, finds_members_by_name) {
  const json_parse_result r = parse_json(R"({"a": 1, "b": {"a": 2}})");
  ASSERT_TRUE(r.ok);
  ASSERT_NE(json_member(r.value, "b"), nullptr);
  // The outer "a" is 1 and the inner one 2, so this also shows that the lookup stays within the
  // object it is given.
  EXPECT_EQ(json_member(*json_member(r.value, "b"), "a")->number, 2);
  EXPECT_EQ(json_member(r.value, "c"), nullptr);
  // The first member's value is the number 1; asking a non-object for a member must give null.
  EXPECT_EQ(json_member(r.value.members[0].second, "a"), nullptr);
}

struct refuse_case {
  const char* what;
  std::string input;
  // A byte offset counted from 0. In "[1 2]" it is 3, the 2 found where a comma was due. An
  // unterminated string is reported at its opening quote, an unterminated array at the end of the
  // input, and a repeated key at the second key's opening quote.
  std::size_t at;  // where the fault is reported
};

const refuse_case k_refusals[] = {
    {"nothing", "", 0},
    {"a trailing comma", R"({"a": 1,})", 8},
    {"a missing comma", "[1 2]", 3},
    {"a missing colon", R"({"a" 1})", 5},
    {"an unterminated string", R"(["abc)", 1},
    {"an unterminated array", "[1, 2", 5},
    {"a misspelt word", "[tru]", 1},
    {"a fraction", "1.5", 1},
    {"an exponent", "[1e3]", 2},
    {"a leading zero", "01", 0},
    {"beyond int64", "9223372036854775808", 0},
    {"a bare minus", "-", 0},
    {"a repeated key", R"({"a": 1, "a": 2})", 9},
    {"an escape of an ASCII byte", R"("x\udc41")", 2},
    {"a lone high surrogate", R"("\ud800x")", 1},
    {"a high surrogate before a non-surrogate", R"("\ud800\u0041")", 1},
    {"a short \\u escape", R"("\u12")", 3},
    {"an unknown escape", R"("\x41")", 1},
    {"a raw invalid byte", "\"A\xFF\"", 2},
    {"a raw encoded surrogate", "\"\xED\xB2\x80\"", 1},
    {"a raw control character", "\"a\nb\"", 2},
    {"text after the value", "[1] x", 4},
};

TEST(json_reader, refuses_malformed_text_where_it_goes_wrong) {
  for (const refuse_case& c : k_refusals) {
    const json_parse_result r = parse_json(c.input);
    // The checks here don't stop the loop, so one wrong row leaves the later ones tested.
    EXPECT_FALSE(r.ok) << c.what << " read as " << render(r.value);
    EXPECT_FALSE(r.error.empty()) << c.what;
    EXPECT_EQ(r.error_at, c.at) << c.what << ": " << r.error;
  }
}

TEST(json_reader, refuses_nesting_beyond_its_limit) {
  const std::string deep(100000, '[');
  EXPECT_FALSE(parse_json(deep).ok);
  // Fifty arrays, each holding the next and the innermost empty: the limit may not be set below
  // this depth.
  const std::string fine = std::string(50, '[') + std::string(50, ']');
  EXPECT_TRUE(parse_json(fine).ok);
}

}  // namespace
