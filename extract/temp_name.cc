#include "extract/temp_name.h"

#include <cstdio>

#include "platform/dir_search.h"
#include "platform/path.h"

int make_temp_name(const char* name, std::string* path) {
  // Only the base name counts: temporary files are always made here,
  // whatever drive or directories the announced name carries.
  path_parts parts;
  parts.name = dos_base_name(name);
  for (int number = 0; number <= 99; ++number) {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%%%02d", number);
    parts.ext = ext;
    *path = join_host_path(parts);
    if (!entry_exists(*path)) return 1;
  }
  return 0;
}
