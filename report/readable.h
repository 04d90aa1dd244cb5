#pragma once
// Names and paths made readable for people and for JSON. The ish file names
// come from logs as raw bytes, historically Shift JIS (code page 932); host
// paths are bytes too, usually UTF-8. Whatever cannot be shown as a
// character is escaped, byte by byte, so that no byte is lost or hidden.

#include <string>
#include <string_view>

// An announced ish file name: each valid Shift JIS character converted (to
// UTF-8, or to the console's character set when for_console, see
// init_text_convert), printable ASCII as it is (backslash included), and
// every other byte, every control byte (0x00-0x1F, 0x7F) and every byte of
// a character the console cannot show written as \xNN (upper-case hex).
std::string readable_name(std::string_view bytes, bool for_console);

// A host path, for the console: its characters (Windows: read in the
// system's code page, elsewhere as UTF-8) converted to the console's
// character set, and every other byte, every byte of a control character
// (C0, DEL, C1 U+0080-U+009F) and every byte of a character the console
// cannot show written as \xNN (upper-case hex).
std::string readable_path(std::string_view bytes);

// Appends the JSON string literal, quotes included, of valid UTF-8 text:
// '"' and '\' escaped, control characters (C0, DEL, C1) as \n \r \t \b \f
// or \u00xx, everything else as it is. Bytes that are not valid UTF-8,
// which the text should not hold, come out as in append_json_path.
void append_json_text(std::string* out, std::string_view utf8);

// Appends the JSON string literal, quotes included, of arbitrary bytes: as
// append_json_text for valid UTF-8, and every byte that is not part of
// valid UTF-8 as \udcxx, its surrogate escape, so that Python's
// json.loads(s).encode('utf-8', 'surrogateescape') gives the bytes back.
void append_json_bytes(std::string* out, std::string_view bytes);

// Appends the JSON string literal of a host file name: on Windows the name
// as text, read in the system's code page; elsewhere, and where it does not
// convert, its bytes as append_json_bytes writes them.
void append_json_path(std::string* out, std::string_view name);

// Upper-case hex of every byte, without separators: "A.LZH" is
// "412E4C5A48".
std::string hex_bytes(std::string_view bytes);
