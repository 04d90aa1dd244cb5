#pragma once
// Overlap trimming: frees, cuts and splits fragments that repeat lines.

// Walks the sorted ring and trims every overlapping neighbour pair. Writes
// "." progress marks; every failure ends the pass silently.
void trim_overlaps();
