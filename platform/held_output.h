#pragma once
// New files kept open past their closing, so that their data alone can be
// put on stable storage at the end of the run. Safe to call from several
// threads.

#include <cstddef>
#include <cstdint>

#include "platform/output_file.h"

// Keeps a descriptor of file of its own, which outlives the file's closing.
// When holding it would take descriptors the run needs, none is held from
// then on (every one held is let go).
void hold_output(output_file* file);

struct held_outputs {
  std::size_t files = 0;
  std::uint64_t bytes = 0;  // their sizes
  bool all = false;         // every file passed to hold_output is held
};

// The files held since the last sync or drop. all is false where no file is
// ever held.
held_outputs held_outputs_now();

// Puts the data of every file held on stable storage and lets them go.
// False when that cannot be made sure of one; the rest are let go unsynced.
bool sync_held_outputs();

// Lets every file held go unsynced; hold_output keeps files again.
void drop_held_outputs();

// Platform-internal: a file passed to hold_output may have been copied to
// another file, which its descriptor does not reach; none is held from then
// on.
void spill_held_outputs();
