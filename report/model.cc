#include "report/model.h"

run_totals totals_of(const run_view& view) {
  run_totals t;
  for (const group_view& g : view.groups) {
    (g.complete ? t.complete : t.incomplete) += 1;
    for (const line_range& r : g.missing_parts) {
      t.missing_parts += r.last - r.first + 1;
    }
    for (const part_view& p : g.parts) {
      for (const line_range& r : p.missing) {
        t.missing_lines += r.last - r.first + 1;
      }
    }
  }
  return t;
}
