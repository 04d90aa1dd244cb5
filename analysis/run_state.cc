/*
 * Tears down the fragment ring, then has each module that keeps process-wide state clear its own,
 * so a repeated run starts fresh.
 */
#include "analysis/run_state.h"

#include "analysis/fragment.h"
#include "analysis/kept_files.h"
#include "analysis/string_pool.h"
#include "platform/console.h"
#include "platform/current_dir.h"
#include "platform/dir_index.h"
#include "platform/fatal.h"
#include "platform/held_output.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

void reset_run_state() {
  // The fragments point into the pool: they go first.
  while (frag_head != nullptr) free_fragment(frag_head);
  reset_string_pool();
  reset_kept_files();
  end_dir_index();
  reset_console();
  // Passing null leaves no reader in charge, so fatal() ends with the program's own message.
  end_fatal_as_reader(nullptr);
  release_spare_input_buffers();
  release_spare_output_buffer();
  reset_output_bytes_written();
  drop_held_outputs();
  release_current_dir();
}
