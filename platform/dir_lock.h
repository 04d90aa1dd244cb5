#pragma once
// One run at a time in a directory: a run deletes temporary files that
// another run may be writing or about to read.

// Waits until no other run holds the current directory, then holds it until
// the process ends. Where the system cannot lock, runs go on unlocked.
void lock_current_dir();
