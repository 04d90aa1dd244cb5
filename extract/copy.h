#pragma once
// Copies one fragment's ish lines into an output file.

#include <cstdint>

#include "analysis/fragment.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

// Copies one ish line per line number of f from in to out, writing "." per
// separator line. 1: copied; 0: a file operation failed or in ended early.
int copy_fragment(output_file* out, input_file* in, const fragment* f);

// copy_fragment that adds the separator lines to *dots instead of writing
// their marks, for a copy made off the main thread; with dots null it is
// copy_fragment.
int copy_fragment(output_file* out, input_file* in, const fragment* f,
                  std::int64_t* dots);
