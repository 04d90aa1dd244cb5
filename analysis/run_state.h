#pragma once
// Everything a run changes beyond its own frames, put back in one place:
// tests and the fuzz target run the program many times in one process, and
// a harness may unwind a run that a fatal error ended part-way. It lives in
// the lowest layer that sees all of it.
//
// Not put back: the test seam (platform/fault.h), the choice of the
// portable passes and the marks a log-scanning thread keeps
// (analysis/log_scan.h), which tests set; what is the same for every run of the
// process (the processor's features, whether files without a name can be
// linked in, the character-set conversions once opened, the raised limit
// of open files); and the line reader's memory of runs passed over, whose
// entries are keyed by openings of files that no later run makes.

// Leaves the state as a fresh process has it: no fragment, interned string
// or kept file; no directory index, quiet or copied standard output, or
// lock of a directory; no buffer kept for later files, nor file held for a
// later sync, nor bytes counted as written; fatal() ending with the
// program's own message. Called first in every run.
void reset_run_state();
