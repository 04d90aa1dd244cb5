#include "platform/text_convert.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <string>

namespace {

// What iconv_open returns on failure.
const iconv_t k_no_iconv =
    reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// Shift JIS to UTF-8, opened at the first name converted and kept for the
// run; k_no_iconv when the C library knows no such conversion.
iconv_t sjis_to_utf8 = k_no_iconv;
bool sjis_to_utf8_opened = false;

bool console_utf8 = true;
// UTF-8 to the console's set when that is not UTF-8; k_no_iconv when the
// C library cannot convert to it, and then only ASCII goes to the console.
iconv_t utf8_to_console_set = k_no_iconv;

// Converts all of in with cd and appends the result to *out. False, with
// nothing appended, when any character fails or would be converted
// inexactly. Leaves cd in its initial state either way, so that a stateful
// set (ISO-2022-JP) ends every piece in its initial shift.
bool convert_all(iconv_t cd, std::string_view in, std::string* out) {
  std::string buffer(in.size() * 4 + 16, '\0');
  // iconv's input is not const in its signature but is only read.
  char* in_next = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  std::size_t used = 0;
  bool flushing = false;
  for (;;) {
    char* out_next = buffer.data() + used;
    std::size_t out_left = buffer.size() - used;
    const std::size_t result =
        flushing ? iconv(cd, nullptr, nullptr, &out_next, &out_left)
                 : iconv(cd, &in_next, &in_left, &out_next, &out_left);
    used = buffer.size() - out_left;
    if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A count above zero is of characters converted inexactly.
    if (result != 0) {
      (void)iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return false;
    }
    if (flushing) break;
    flushing = true;
  }
  out->append(buffer.data(), used);
  return true;
}

bool is_utf8_name(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

void open_sjis_to_utf8() {
  sjis_to_utf8_opened = true;
  // glibc names code page 932 CP932 (and WINDOWS-31J); plain SHIFT_JIS
  // lacks its NEC and IBM rows and reads 0x5C as a yen sign.
  for (const char* name : {"CP932", "WINDOWS-31J"}) {
    sjis_to_utf8 = iconv_open("UTF-8", name);
    if (sjis_to_utf8 != k_no_iconv) return;
  }
}

}  // namespace

void init_text_convert() {
  if (utf8_to_console_set != k_no_iconv) {
    (void)iconv_close(utf8_to_console_set);
    utf8_to_console_set = k_no_iconv;
  }
  // The user's locale is read and the old one put back: the rest of the
  // program classifies bytes itself and must not start reading them in
  // another character set.
  const char* current = setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  // When the user's locale cannot be had, the one in force answers (the C
  // locale's ASCII, as a rule): escaping too much is safer than too little.
  (void)setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const std::string console_set = codeset != nullptr ? codeset : "";
  (void)setlocale(LC_CTYPE, saved.c_str());

  console_utf8 = is_utf8_name(console_set.c_str());
  if (!console_utf8 && !console_set.empty()) {
    utf8_to_console_set = iconv_open(console_set.c_str(), "UTF-8");
  }
}

bool console_is_utf8() { return console_utf8; }

std::size_t sjis_char_at(std::string_view bytes, std::size_t i,
                         std::string* utf8) {
  const std::size_t length = sjis_char_length(bytes, i);
  if (length == 0 || sjis_is_user_defined(bytes[i])) return 0;
  // Code page 932 keeps ASCII as it is, 0x5C and 0x7E included.
  if (static_cast<unsigned char>(bytes[i]) < 0x80) {
    utf8->push_back(bytes[i]);
    return 1;
  }
  if (!sjis_to_utf8_opened) open_sjis_to_utf8();
  if (sjis_to_utf8 == k_no_iconv) return 0;
  return convert_all(sjis_to_utf8, bytes.substr(i, length), utf8) ? length : 0;
}

bool utf8_to_console(std::string_view utf8, std::string* out) {
  if (console_utf8) {
    out->append(utf8);
    return true;
  }
  if (utf8_to_console_set != k_no_iconv) {
    return convert_all(utf8_to_console_set, utf8, out);
  }
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  out->append(utf8);
  return true;
}

bool host_name_to_utf8(std::string_view, std::string*) { return false; }
