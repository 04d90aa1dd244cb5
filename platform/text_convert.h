#pragma once
// Character sets: the Shift JIS of the ish file names that logs announce
// (code page 932, as MS-DOS and Windows wrote it) and the console's own
// character set. Converts text only: prints nothing, opens no file.

#include <cstddef>
#include <string>
#include <string_view>

// How many bytes the Shift JIS character at bytes[i] takes by the shape of
// code page 932 alone: 1 for ASCII (0x5C a backslash, 0x7E a tilde) and the
// half-width katakana 0xA1-0xDF, 2 for a lead byte 0x81-0x9F or 0xE0-0xFC
// followed by 0x40-0x7E or 0x80-0xFC, 0 for anything else (0x80, 0xA0,
// 0xFD-0xFF, a lead byte at the end or before a byte that cannot follow
// it, i beyond the end). Whether the code is assigned is left to
// sjis_char_at.
inline std::size_t sjis_char_length(std::string_view bytes, std::size_t i) {
  if (i >= bytes.size()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF)) return 1;
  const bool is_lead =
      (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (!is_lead || i + 1 >= bytes.size()) return 0;
  const auto trail = static_cast<unsigned char>(bytes[i + 1]);
  const bool is_trail =
      (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
  return is_trail ? 2 : 0;
}

// Whether a character with this first byte lies in code page 932's
// user-defined area (lead bytes 0xF0-0xF9, mapped to private use).
inline bool sjis_is_user_defined(char first) {
  const auto lead = static_cast<unsigned char>(first);
  return lead >= 0xF0 && lead <= 0xF9;
}

// Reads the console's character set from the user's locale (POSIX) or the
// console's output code page (Windows: UTF-8 when standard output is not a
// console). Leaves the process's locale as it was. Until the first call the
// console counts as UTF-8. May be called again to read it anew.
void init_text_convert();

// Whether the console's character set is UTF-8, so that UTF-8 text goes to
// it unchanged.
bool console_is_utf8();

// Converts the one Shift JIS character at bytes[i] to UTF-8, appended to
// *utf8, and returns how many bytes of bytes it took (1 or 2). Returns 0
// and appends nothing when no valid character begins there: a shape that
// sjis_char_length refuses, a code that code page 932 leaves unassigned, or
// one of its user-defined area (lead bytes 0xF0-0xF9), whose codes stand
// for whatever glyph a user once drew, not for a character that a reader
// of the name can be shown.
std::size_t sjis_char_at(std::string_view bytes, std::size_t i,
                         std::string* utf8);

// Appends valid UTF-8 text, converted to the console's character set, to
// *out; unchanged when the console is UTF-8. Returns false and appends
// nothing when some character of it cannot be shown in that set exactly.
bool utf8_to_console(std::string_view utf8, std::string* out);

// A host file name as UTF-8 text, where the host's names are in another
// character set (Windows: its ANSI code page), appended to *utf8. False,
// appending nothing, where names are bytes to be shown as they are (POSIX)
// or the name does not convert.
bool host_name_to_utf8(std::string_view name, std::string* utf8);
