#pragma once
// Leftover temporary files that hold lines which this run does not carry into
// a new file, and which the clean-up must therefore not delete.

// Notes path as a file to keep.
void keep_file(const char* path);

// True when path was noted by keep_file.
bool is_kept(const char* path);

// Forgets every path noted.
void reset_kept_files();
