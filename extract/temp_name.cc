#include "extract/temp_name.h"

#include "platform/dir_search.h"
#include "platform/path.h"

std::string two_digits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

int make_temp_name(const char* name, std::string* path) {
  name_memo fresh;
  return make_temp_name(&fresh, name, path);
}

int make_temp_name(name_memo* memo, const char* name, std::string* path) {
  // Only the base name counts: temporary files are always made here,
  // whatever drive or directories the announced name carries. Without a
  // drive or directory, joining the name and ".%nn" is putting them side by
  // side.
  const std::string_view base = dos_base_view(name);
  known_taken& known = name_entry(&memo->temp, base);
  int from = known.lowest;
  for (int number = 0; number < from; ++number) {
    if (memo->temp_freed_at[static_cast<std::size_t>(number)] > known.as_of) {
      from = number;
    }
  }
  known.as_of = memo->clock;
  path->assign(base);
  path->append(".%00");
  char* digits = path->data() + base.size() + 2;
  for (int number = from; number <= 99; ++number) {
    digits[0] = static_cast<char>('0' + number / 10);
    digits[1] = static_cast<char>('0' + number % 10);
    if (!entry_exists(*path)) {
      known.lowest = number;
      return 1;
    }
  }
  known.lowest = 100;
  digits[0] = '9';
  digits[1] = '9';
  return 0;
}

void note_temp_freed(name_memo* memo, const std::string& temp) {
  const std::string_view ext =
      std::string_view(temp).substr(cut_host_path(temp).name_end);
  int number = -1;
  if (ext.size() == 4 && ext[1] == '%') {
    unsigned char tens = static_cast<unsigned char>(ext[2]);
    unsigned char ones = static_cast<unsigned char>(ext[3]);
    if (tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9') {
      number = (tens - '0') * 10 + (ones - '0');
    }
  }
  ++memo->clock;
  if (number >= 0) {
    memo->temp_freed_at[static_cast<std::size_t>(number)] = memo->clock;
  } else {
    memo->temp_freed_at.fill(memo->clock);
  }
}
