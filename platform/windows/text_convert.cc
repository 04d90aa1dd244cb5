#include "platform/text_convert.h"

#include <windows.h>

#include <climits>
#include <string>

namespace {

constexpr UINT k_shift_jis_code_page = 932;

bool console_utf8 = true;
UINT console_code_page = CP_UTF8;

// Text in code page cp as UTF-16, appended to *wide; false when some
// character of it is not valid there (flags MB_ERR_INVALID_CHARS) or
// the conversion fails.
bool append_wide(UINT cp, DWORD flags, std::string_view text,
                 std::wstring* wide) {
  if (text.empty()) return true;
  if (text.size() > INT_MAX / 2) return false;
  const int in_size = static_cast<int>(text.size());
  const int size =
      MultiByteToWideChar(cp, flags, text.data(), in_size, nullptr, 0);
  if (size <= 0) return false;
  const std::size_t old_size = wide->size();
  wide->resize(old_size + static_cast<std::size_t>(size));
  return MultiByteToWideChar(cp, flags, text.data(), in_size,
                             wide->data() + old_size, size) == size;
}

// UTF-16 text in code page cp, appended to *text; false when the
// conversion fails. Characters the code page lacks come out as its default
// character, which the caller detects.
bool append_narrow(UINT cp, std::wstring_view wide, std::string* text) {
  if (wide.empty()) return true;
  if (wide.size() > INT_MAX / 4) return false;
  const int in_size = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(cp, 0, wide.data(), in_size, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return false;
  const std::size_t old_size = text->size();
  text->resize(old_size + static_cast<std::size_t>(size));
  return WideCharToMultiByte(cp, 0, wide.data(), in_size,
                             text->data() + old_size, size, nullptr,
                             nullptr) == size;
}

}  // namespace

void init_text_convert() {
  console_utf8 = true;
  console_code_page = CP_UTF8;
  // Only a console has a code page; a pipe or a file gets UTF-8.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE ||
      GetConsoleMode(out, &mode) == 0) {
    return;
  }
  const UINT cp = GetConsoleOutputCP();
  if (cp == 0 || cp == CP_UTF8) return;
  console_utf8 = false;
  console_code_page = cp;
}

bool console_is_utf8() { return console_utf8; }

std::size_t sjis_char_at(std::string_view bytes, std::size_t i,
                         std::string* utf8) {
  const std::size_t length = sjis_char_length(bytes, i);
  if (length == 0 || sjis_is_user_defined(bytes[i])) return 0;
  if (static_cast<unsigned char>(bytes[i]) < 0x80) {
    utf8->push_back(bytes[i]);
    return 1;
  }
  // MB_ERR_INVALID_CHARS refuses the codes that the code page leaves
  // unassigned instead of reading them as its default character, U+30FB;
  // should a system read one so all the same, only 0x81 0x45 is U+30FB.
  const std::string_view code = bytes.substr(i, length);
  std::wstring wide;
  if (!append_wide(k_shift_jis_code_page, MB_ERR_INVALID_CHARS, code, &wide) ||
      (wide == L"\x30FB" && code != "\x81\x45")) {
    return 0;
  }
  std::string converted;
  if (!append_narrow(CP_UTF8, wide, &converted)) return 0;
  utf8->append(converted);
  return length;
}

bool utf8_to_console(std::string_view utf8, std::string* out) {
  if (console_utf8) {
    out->append(utf8);
    return true;
  }
  std::wstring wide;
  if (!append_wide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, &wide)) return false;
  std::string converted;
  if (!append_narrow(console_code_page, wide, &converted)) return false;
  // A character the code page lacks becomes its default character or a
  // look-alike ("best fit"); either reads back as another character. Some
  // code pages (ISO-2022, UTF-7) take neither the flags nor the default
  // character argument that would say so, but all of them read back.
  std::wstring back;
  if (!append_wide(console_code_page, 0, converted, &back) || back != wide) {
    return false;
  }
  out->append(converted);
  return true;
}

bool host_name_to_utf8(std::string_view name, std::string* utf8) {
  const UINT cp = GetACP();
  if (cp == CP_UTF8) return false;
  std::wstring wide;
  if (!append_wide(cp, MB_ERR_INVALID_CHARS, name, &wide)) return false;
  return append_narrow(CP_UTF8, wide, utf8);
}
