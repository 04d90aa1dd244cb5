#pragma once
// Grouping of fragments into ish files.

// Numbers the fragments by ish file, re-sorts the ring so that each group
// stands together, and frees every group without a fragment from a log file.
void group_fragments();
