#pragma once
// The extraction pass: one file per group, complete ones finished.

#include <string>

#include "extract/temp_name.h"

// Writes every group of the ring to a fresh temporary file and finishes the
// complete ones.
void extract_groups();

// Gives a complete temporary file its final name NAME.ISH, else NAME.I00 to
// NAME.I99, else leaves it.
void finish_ish_file(const std::string& temp);

// finish_ish_file that asks the file system only about the final names
// *memo does not know to be taken, and notes in *memo the name the rename
// took and the one it freed.
void finish_ish_file(name_memo* memo, const std::string& temp);
