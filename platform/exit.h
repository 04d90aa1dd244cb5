#pragma once
// The one way the program's own code ends the process.

// Ends the process with status, as exit() does. C linkage and a source file
// of its own give a harness one plain name to put something else in its
// place (the fuzz build has the linker send the calls to a function that
// unwinds instead), whatever the callers' own signatures are.
extern "C" [[noreturn]] void velkor_exit(int status);
