#pragma once
// A plain, literal copy of one fragment, written straight from its
// algorithm with stdio and the literal reader and copy templates, for tests
// to run beside copy_fragment.

#include <cstdio>
#include <string>

#include "analysis/fragment.h"

// Copies f's ish lines from in (opened "rb") as copy_fragment does, one
// position query and one line at a time: appends the lines to *written as
// a text file's contents and a "." per separator line to *marks. 1: copied;
// 0: positioning failed or in ended early.
int literal_copy_fragment(std::FILE* in, const fragment* f,
                          std::string* written, std::string* marks);
