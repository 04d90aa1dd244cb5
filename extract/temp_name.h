#pragma once
// Temporary file names NAME.%00 to NAME.%99 in the current directory.

#include <string>

// Puts the lowest free temporary name for the announced name into *path.
// 1: found; 0: all hundred exist (*path holds NAME.%99).
int make_temp_name(const char* name, std::string* path);
