// Seed table, key of a window and diagonal shifts.
//
// initialise_seeds(): normalises g_opt.seeds as filled by -p (jokers -> '-', weights, spans,
//   minimum span) and orders the seeds by span with the fixed exchange procedure.
// clear_seeds(): empties g_opt.seeds (no seed, every pattern empty, spans and weights 0).
// set_default_seeds(): "###-#@-##@##" and "###--#-#--#-###", then initialise_seeds().
// init_seed_breaking(lowercase): fills g_run.seed_breaking (N K W S M V H D B in both cases, plus
//   every lower-case code when lowercase is true).
// window_key(): key of seed s for the window text[v .. v + span - 1]; false when a seed-breaking
//   letter lies anywhere in the window.  The first pattern position gives the highest bits.
// initialise_deltashift(): builds g_run.delta_shift from g_run.delta (2*delta + 1 entries:
//   0, -1, +1, -2, +2, ...); a second call does nothing.
#pragma once
#include <cstdint>

namespace dorv {

void initialise_seeds();
void clear_seeds();
void set_default_seeds();
void init_seed_breaking(bool lowercase);
bool window_key(int seed, const uint8_t* text, int64_t v, uint64_t* key);
void initialise_deltashift();

}  // namespace dorv
