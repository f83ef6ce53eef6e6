// Seed table, key of a window and diagonal shifts.
//
// initialise_seeds(sd): normalises a seed table as filled by -p (jokers -> '-', weights, spans,
//   minimum span) and orders the seeds by span with the fixed exchange procedure.
// clear_seeds(sd): empties the table (no seed, every pattern empty, spans and weights 0).
// set_default_seeds(sd): "###-#@-##@##" and "###--#-#--#-###", then initialise_seeds().
// init_seed_breaking(lowercase, flags): fills the 32 seed-breaking flags (N K W S M V H D B in both cases, plus
//   every lower-case code when lowercase is true).
// window_key(seeds, flags, s, text, v, &key): key of seed s for the window text[v .. v + span - 1]; false when a
// seed-breaking
//   letter lies anywhere in the window.  The first pattern position gives the highest bits.
// make_delta_shift(delta): the neighbour shift table (2*delta + 1 entries: 0, -1, +1, -2, +2, ...;
//   one 0 entry for a negative delta).
#pragma once
#include <cstdint>
#include <vector>

#include "common/options.h"

namespace dorv {

void initialise_seeds(Seeds& sd);
void clear_seeds(Seeds& sd);
void set_default_seeds(Seeds& sd);
void init_seed_breaking(bool lowercase, uint8_t seed_breaking[32]);
bool window_key(const Seeds& seeds, const uint8_t seed_breaking[32], int seed, const uint8_t* text, int64_t v,
                uint64_t* key);
std::vector<int64_t> make_delta_shift(int64_t delta);

}  // namespace dorv
