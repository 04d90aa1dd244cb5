#pragma once
// Existence tests of the current directory's names answered from one
// listing of it, for a pass that tests many names, most of them free.

#include <string>

// From the next existence test on, answers those of names in the current
// directory (no directory part) from one listing of it, which this
// program's own creations, renames and deletions keep up to date. Where the
// listing fails, or the file system may take two names for one, every test
// still goes to the system. An entry that another process makes meanwhile
// is missed; exclusive creation and the no-replace rename still refuse it.
void begin_dir_index();

// Every existence test goes to the system again; the listing is freed.
void end_dir_index();

// Platform-internal: true when the index answers for path, with the answer
// in *exists.
bool dir_index_answer(const std::string& path, bool* exists);

// Platform-internal: true when the index answers for the names path takes
// with its last two bytes (digits) any number from from to 99, with the
// lowest of them that no entry bears in *number, 100 when every one does.
bool dir_index_first_free(const std::string& path, int from, int* number);

// Platform-internal: path now names an entry.
void note_entry_made(const char* path);

// Platform-internal: path no longer names an entry.
void note_entry_gone(const char* path);

// Platform-internal: the directory changed in an unknown way; every later
// test goes to the system.
void note_entries_unknown();
