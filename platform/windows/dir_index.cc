#include "platform/dir_index.h"

// Names here are case-insensitive by the file system's own folding, which
// an index would have to copy exactly; every existence test goes to the
// system instead.

void begin_dir_index() {}

void end_dir_index() {}

bool dir_index_answer(const std::string&, bool*) { return false; }

bool dir_index_first_free(const std::string&, int, int*) { return false; }

void note_entry_made(const char*) {}

void note_entry_gone(const char*) {}

void note_entries_unknown() {}
