#include "driver/run.h"

#include "analysis/collection.h"
#include "analysis/fragment.h"
#include "analysis/group.h"
#include "analysis/order.h"
#include "analysis/run_state.h"
#include "analysis/trim.h"
#include "driver/command_line.h"
#include "driver/console_text.h"
#include "extract/cleanup.h"
#include "extract/extract.h"
#include "platform/console.h"
#include "platform/current_dir.h"

namespace {

int run_phases(int argc, char** argv) {
  init_console();
  parse_args(argc, argv);
  lock_current_dir();
  print_banner();

  out_text("Scan");
  scan_inputs(argc, argv);
  scan_leftovers();
  out_char('\n');

  sort_fragments();
  out_text("Analyze");
  trim_overlaps();
  out_char('\n');

  if (any_new_fragment() == 0) {
    out_text("No new ish file\n");
    flush_console();
    return 0;
  }

  group_fragments();
  extract_groups();
  drop_new_fragments();
  sort_by_source();
  delete_consumed();
  flush_console();
  return 0;
}

}  // namespace

int velkor_main(int argc, char** argv) {
  reset_run_state();
  int status = run_phases(argc, argv);
  // Tests and the fuzz target run the program many times in one process: a
  // run that returns leaves nothing behind, neither fragments nor strings
  // nor the lock of its directory. One ended by a fatal error leaves its
  // state to the next run's reset.
  reset_run_state();
  return status;
}
