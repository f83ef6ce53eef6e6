// Construction of the per-strand work records.
#include <cstdlib>

#include "common/feature.h"
#include "common/messages.h"
#include "common/run.h"
#include "common/table.h"
#include "driver/driver.h"

namespace dorv {

void initialise_aligment(int64_t n, Feature* f) {
  const std::size_t cells = static_cast<std::size_t>(n) + 1;
  f->buffer01 = static_cast<int64_t*>(std::malloc(cells * sizeof(int64_t)));
  if (!f->buffer01) alloc_error("feature->buffer01", "initialise_aligment");
  f->buffer01_cells = static_cast<int64_t>(cells);
}

void CreateCountMA(Feature* f) {
  f->MAcount = static_cast<int64_t*>(std::calloc(64, sizeof(int64_t)));
  if (!f->MAcount) alloc_error("f->MAcount", "CreateCountMA");
}

void InitFeature(Feature** place) {
  // Every field starts at zero (null references, empty lists, zero counters and CPU totals).
  auto* f = static_cast<Feature*>(std::calloc(1, sizeof(Feature)));
  if (!f) alloc_error("feature", "InitFeature");
  f->nb_marks = 1;
  initialise_aligment(kBuffer01Cells - 1, f);
  CreateCountMA(f);
  f->pair_counts = int_directtable(64, 64);
  *place = f;
}

}  // namespace dorv
