#pragma once
// Clean-up of the leftover temporary files whose lines were carried over.

#include "platform/output_file.h"

// Readies out, a new file that carries lines of leftovers and holds all of
// them, for the sync that must come before any of those leftovers is
// deleted. False when out was synced here and that failed; out stays open
// either way. Safe to call from several threads.
bool note_leftover_carrier(output_file* out);

// Frees every fragment that came from a log file.
void drop_new_fragments();

// Sorts the ring by fr_path so that each file's fragments stand together.
void sort_by_source();

// Deletes each remaining fragment's file once (unless kept) and empties the
// ring; deletes nothing when the files noted by note_leftover_carrier and
// their names cannot be made sure to be on stable storage.
void delete_consumed();
