#pragma once
// Copies one fragment's ish lines into an output file.

#include "analysis/fragment.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

// Copies one ish line per line number of f from in to out, writing "." per
// separator line. 1: copied; 0: a file operation failed or in ended early.
int copy_fragment(output_file* out, input_file* in, const fragment* f);
