#include "report/readable.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/text_convert.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;  // "\0"s keeps its NUL

struct text_case {
  std::string in;
  std::string out;
};

// Announced names as a log holds them, and how JSON (UTF-8) shows them.
const text_case k_name_cases[] = {
    {"A.LZH", "A.LZH"},
    {"SUB\\GAME.LZH", "SUB\\GAME.LZH"},
    {"~1 x.LZH", "~1 x.LZH"},
    {"\x83\x51\x81\x5B\x83\x80.LZH",
     "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.LZH"},
    // Second bytes 0x5C and 0x7E are part of the character, not ASCII.
    {"\x95\x5C.LZH", "\xE8\xA1\xA8.LZH"},
    {"\x83\x7E", "\xE3\x83\x9F"},
    // Half-width katakana: one byte each.
    {"\xB9\xDE\xB0\xD1", "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91"},
    // Code page 932's NEC and IBM rows, and its full-width backslash and
    // tilde.
    {"\x87\x40\xFA\x40\xFC\x4B", "\xE2\x91\xA0\xE2\x85\xB0\xE9\xBB\x91"},
    {"\x81\x5F\x81\x60", "\xEF\xBC\xBC\xEF\xBD\x9E"},
    {"A\x83", "A\\x83"},
    {"\x83 B", "\\x83 B"},
    {"\x83\n", "\\x83\\x0A"},
    {"\x83\x51\xFF\x83\x80", "\xE3\x82\xB2\\xFF\xE3\x83\xA0"},
    // Unassigned codes and the user-defined area: both bytes escaped.
    {"\x85\x40Z", "\\x85\\x40Z"},
    {"\xEA\xA5", "\\xEA\\xA5"},
    {"\xF0\x40", "\\xF0\\x40"},
    {"\x80\xA0\xFD\xFE\xFF", "\\x80\\xA0\\xFD\\xFE\\xFF"},
    {"a\0b\x1F\x7F\t"s, "a\\x00b\\x1F\\x7F\\x09"},
    {"", ""},
};

TEST(readable_name, ConvertsShiftJisToUtf8AndEscapesTheRest) {
  for (const text_case& c : k_name_cases) {
    EXPECT_EQ(readable_name(c.in, false), c.out) << hex_bytes(c.in);
  }
}

TEST(readable_name, SjisCharAtTakesOneCharacterOrNothing) {
  std::string utf8 = "x";
  EXPECT_EQ(sjis_char_at("A\x95\x5C", 1, &utf8), 2u);
  EXPECT_EQ(utf8, "x\xE8\xA1\xA8");
  for (const char* bad : {"\x85\x40", "\x83", "\x83\x20", "\xFD"}) {
    EXPECT_EQ(sjis_char_at(bad, 0, &utf8), 0u) << hex_bytes(bad);
  }
  EXPECT_EQ(sjis_char_at("A", 1, &utf8), 0u);
  EXPECT_EQ(utf8, "x\xE8\xA1\xA8");
}

// Runs each test with the console's character set of the locale it names
// in LC_ALL, and puts the environment back afterwards.
class readable_console_test : public temp_dir_test {
 protected:
  void SetUp() override {
    temp_dir_test::SetUp();
    save("LC_ALL", &old_lc_all);
    save("LOCPATH", &old_locpath);
  }
  void TearDown() override {
    restore("LC_ALL", old_lc_all);
    restore("LOCPATH", old_locpath);
    init_text_convert();
    temp_dir_test::TearDown();
  }
  static void use_locale(const char* name) {
    ASSERT_EQ(setenv("LC_ALL", name, 1), 0);
    init_text_convert();
  }

 private:
  static void save(const char* name, std::optional<std::string>* value) {
    if (const char* v = getenv(name)) *value = v;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    (void)(v ? setenv(name, v->c_str(), 1) : unsetenv(name));
  }

  std::optional<std::string> old_lc_all;  // none when unset
  std::optional<std::string> old_locpath;
};

const char k_game[] = "\x83\x51\x81\x5B\x83\x80.LZH";

TEST_F(readable_console_test, Utf8ConsoleGetsTheJsonForm) {
  use_locale("C.UTF-8");
  EXPECT_TRUE(console_is_utf8());
  for (const text_case& c : k_name_cases) {
    EXPECT_EQ(readable_name(c.in, true), c.out) << hex_bytes(c.in);
  }
}

TEST_F(readable_console_test, AsciiConsoleGetsEscapesForEveryOtherCharacter) {
  use_locale("C");
  EXPECT_FALSE(console_is_utf8());
  EXPECT_EQ(readable_name(k_game, true), "\\x83\\x51\\x81\\x5B\\x83\\x80.LZH");
  EXPECT_EQ(readable_name("SUB\\A\x95\x5C", true), "SUB\\A\\x95\\x5C");
  EXPECT_EQ(readable_name("\xB9\x01~", true), "\\xB9\\x01~");
}

// A console in EUC-JP, from a locale made for the test: the characters it
// has are converted, the others (the NEC and IBM rows) escaped.
TEST_F(readable_console_test, EucJpConsoleGetsEucJp) {
  const std::string command =
      "localedef -i C -f EUC-JP '" + dir_.path + "/C.EUC-JP' >/dev/null 2>&1";
  if (system(command.c_str()) != 0) GTEST_SKIP() << "no localedef";
  ASSERT_EQ(setenv("LOCPATH", dir_.path.c_str(), 1), 0);
  use_locale("C.EUC-JP");
  EXPECT_FALSE(console_is_utf8());
  EXPECT_EQ(readable_name(k_game, true), "\xA5\xB2\xA1\xBC\xA5\xE0.LZH");
  EXPECT_EQ(readable_name("\x95\x5C\xB9\x87\x40\xFA\x40", true),
            "\xC9\xBD\x8E\xB9\\x87\\x40\\xFA\\x40");
}

// Host paths: valid UTF-8 stays, and each byte of anything else is escaped.
const text_case k_path_cases[] = {
    {"logs/JUNE.LOG", "logs/JUNE.LOG"},
    {"a\\b c", "a\\b c"},
    {"j\xC3\xBCne \xE3\x83\xAD\xF0\x9F\x98\x80",
     "j\xC3\xBCne \xE3\x83\xAD\xF0\x9F\x98\x80"},
    {"\xC0\xAF", "\\xC0\\xAF"},           // overlong "/"
    {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},  // overlong, three bytes
    {"\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},
    {"\xE3\x81", "\\xE3\\x81"},  // cut short
    {"\xE3\x81"
     "A",
     "\\xE3\\x81A"},
    {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // surrogate U+D800
    {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
    {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"\x80\xBF\xF5\xFF", "\\x80\\xBF\\xF5\\xFF"},
    {"\x83\x51", "\\x83Q"},  // Shift JIS is not UTF-8
    {"a\nb\x1B\x7F\0"s, "a\\x0Ab\\x1B\\x7F\\x00"},
    {"\xC2\x85\xC2\x9F\xC2\xA0", "\\xC2\\x85\\xC2\\x9F\xC2\xA0"},  // C1
};

TEST(readable_path, KeepsValidUtf8AndEscapesTheRest) {
  for (const text_case& c : k_path_cases) {
    EXPECT_EQ(readable_path(c.in), c.out) << hex_bytes(c.in);
  }
}

std::string json_text(std::string_view text) {
  std::string out = "x";
  append_json_text(&out, text);
  return out.substr(1);
}

std::string json_path(std::string_view bytes) {
  std::string out = "x";
  append_json_path(&out, bytes);
  return out.substr(1);
}

const text_case k_json_text_cases[] = {
    {"", R"("")"},
    {"A.LZH /x", R"("A.LZH /x")"},
    {"a\"b\\c", R"("a\"b\\c")"},
    {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
    {"\0\x01\x1F\x7F"s, R"("\u0000\u0001\u001f\u007f")"},
    {"\xC2\x85\xC2\xA0", "\"\\u0085\xC2\xA0\""},
    {"\xE3\x82\xB2\xF0\x9F\x98\x80", "\"\xE3\x82\xB2\xF0\x9F\x98\x80\""},
};

TEST(readable_json_text, EscapesWhatJsonNeedsAndTheControls) {
  for (const text_case& c : k_json_text_cases) {
    EXPECT_EQ(json_text(c.in), c.out) << hex_bytes(c.in);
    EXPECT_EQ(json_path(c.in), c.out) << hex_bytes(c.in);
  }
}

const text_case k_json_path_cases[] = {
    {"\xC0\xAF", R"("\udcc0\udcaf")"},
    {"\xE3\x81"
     "A\"",
     R"("\udce3\udc81A\"")"},
    {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},
    {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
    {"\x83\x51\x81\x5B\xFF\n", R"("\udc83Q\udc81[\udcff\n")"},
    {"j\xC3\xBC\xC3", "\"j\xC3\xBC\\udcc3\""},
};

TEST(readable_json_path, EscapesEachInvalidByteAsItsSurrogate) {
  for (const text_case& c : k_json_path_cases) {
    EXPECT_EQ(json_path(c.in), c.out) << hex_bytes(c.in);
  }
}

TEST(readable_hex_bytes, IsUpperCaseWithoutSeparators) {
  EXPECT_EQ(hex_bytes("A.LZH"), "412E4C5A48");
  EXPECT_EQ(hex_bytes("\0\x0F\x83\xFF"s), "000F83FF");
  EXPECT_EQ(hex_bytes(""), "");
}

// Byte strings full of what UTF-8 decoders get wrong: every byte value, the
// edges of the valid ranges and the sequences cut short.
std::vector<std::string> make_awkward_byte_strings() {
  const std::string pieces[] = {"\xC2\x80",
                                "\xDF\xBF",
                                "\xE0\xA0\x80",
                                "\xED\x9F\xBF",
                                "\xEE\x80\x80",
                                "\xF0\x90\x80\x80",
                                "\xF4\x8F\xBF\xBF",
                                "\xE3\x81",
                                "\xF0\x9F",
                                "\"",
                                "\\",
                                "/",
                                "\x7F",
                                "\xC2\x9F",
                                "a"};
  std::vector<std::string> strings;
  for (const text_case& c : k_path_cases) strings.push_back(c.in);
  for (const text_case& c : k_json_path_cases) strings.push_back(c.in);
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  strings.push_back(every_byte);
  std::mt19937 rng(16);
  for (int n = 0; n < 500; ++n) {
    std::string s;
    const auto length = rng() % 12;
    for (unsigned k = 0; k < length; ++k) {
      if (rng() % 2 == 0) {
        s.push_back(static_cast<char>(rng() % 256));
      } else {
        s += pieces[rng() % std::size(pieces)];
      }
    }
    strings.push_back(s);
  }
  return strings;
}

class readable_json_python_test : public temp_dir_test {};

// What the report's readers do with a path: Python's json.loads, then
// encode('utf-8', 'surrogateescape'), must give back exactly the bytes.
TEST_F(readable_json_python_test, LoadsAndEncodesBackToTheBytes) {
  if (system("python3 -c pass >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no python3";
  }
  const std::vector<std::string> strings = make_awkward_byte_strings();
  std::string lines;
  for (const std::string& s : strings) {
    append_json_path(&lines, s);
    lines.push_back('\n');
  }
  write_file("paths.json", lines);
  FILE* python = popen(
      "python3 -c \"import json, sys\n"
      "for line in open('paths.json', encoding='utf-8'):\n"
      "    s = json.loads(line).encode('utf-8', 'surrogateescape')\n"
      "    print(s.hex().upper())\"",
      "r");
  ASSERT_NE(python, nullptr);
  std::string answer;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, python)) > 0;) {
    answer.append(buffer, n);
  }
  ASSERT_EQ(pclose(python), 0) << answer;
  std::string expected;
  for (const std::string& s : strings) expected += hex_bytes(s) + "\n";
  EXPECT_EQ(answer, expected);
}

}  // namespace
