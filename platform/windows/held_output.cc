#include "platform/held_output.h"

// Files here are synced as they are written (k_dir_sync_covers_file_data is
// false), so none is ever held.
void hold_output(output_file* file) { (void)file; }

held_outputs held_outputs_now() { return held_outputs{}; }

bool sync_held_outputs() { return true; }

void drop_held_outputs() {}

void spill_held_outputs() {}
