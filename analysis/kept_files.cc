/*
 * Collects marked paths in one shared set until a reset.
 */
#include "analysis/kept_files.h"

#include <set>
#include <string>

namespace {
// Holds its own copies, matched by exact text, not by address.
std::set<std::string> kept_paths;
}

void keep_file(const char* path) { kept_paths.insert(path); }

bool is_kept(const char* path) { return kept_paths.count(path) != 0; }

void reset_kept_files() { kept_paths.clear(); }
