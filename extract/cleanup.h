#pragma once
// Clean-up of the leftover temporary files whose lines were carried over.

// Frees every fragment that came from a log file.
void drop_new_fragments();

// Sorts the ring by fr_path so that each file's fragments stand together.
void sort_by_source();

// Deletes each remaining fragment's file once (unless kept) and empties the
// ring.
void delete_consumed();
