#pragma once
// The extraction pass: one file per group, complete ones finished.

#include <string>

// Writes every group of the ring to a fresh temporary file and finishes the
// complete ones.
void extract_groups();

// Gives a complete temporary file its final name NAME.ISH, else NAME.I00 to
// NAME.I99, else leaves it.
void finish_ish_file(const std::string& temp);
