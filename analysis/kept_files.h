#pragma once
// Leftover temporary files that hold lines which this run does not carry into
// a new file, and which the clean-up must therefore not delete.

// Marks path as a file to keep.
void keep_file(const char* path);

// True when path was marked.
bool is_kept(const char* path);

// Forgets every mark.
void reset_kept_files();
