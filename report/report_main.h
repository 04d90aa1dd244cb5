#pragma once
// velkor-report: what the logs and leftovers hold, and what the next velkor
// run in the directory will do with them. Reads and never writes.

// Runs the whole report on the command line and returns its exit status:
// 0 every file complete, 1 some file incomplete, 2 a usage error or a file
// that cannot be read.
int report_main(int argc, char** argv);
