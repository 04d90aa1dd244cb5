#include "extract/temp_name.h"

#include "platform/dir_search.h"
#include "platform/path.h"

std::string two_digits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

namespace {

std::string temp_path(path_parts* parts, int number) {
  parts->ext = ".%" + two_digits(number);
  return join_host_path(*parts);
}

}  // namespace

int make_temp_name(const char* name, std::string* path) {
  name_memo fresh;
  return make_temp_name(&fresh, name, path);
}

int make_temp_name(name_memo* memo, const char* name, std::string* path) {
  // Only the base name counts: temporary files are always made here,
  // whatever drive or directories the announced name carries.
  path_parts parts;
  parts.name = dos_base_name(name);
  known_taken& known = memo->temp[parts.name];
  int from = known.lowest;
  for (int number = 0; number < from; ++number) {
    if (memo->temp_freed_at[static_cast<std::size_t>(number)] > known.as_of) {
      from = number;
    }
  }
  known.as_of = memo->clock;
  for (int number = from; number <= 99; ++number) {
    *path = temp_path(&parts, number);
    if (!entry_exists(*path)) {
      known.lowest = number;
      return 1;
    }
  }
  known.lowest = 100;
  *path = temp_path(&parts, 99);
  return 0;
}

void note_temp_freed(name_memo* memo, const std::string& temp) {
  path_parts parts = split_host_path(temp);
  int number = -1;
  if (parts.ext.size() == 4 && parts.ext[1] == '%') {
    unsigned char tens = static_cast<unsigned char>(parts.ext[2]);
    unsigned char ones = static_cast<unsigned char>(parts.ext[3]);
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
