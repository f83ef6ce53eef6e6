// Run driver: start-up, the chunk loop with one worker thread per searched strand, the end of run.
//
// dorv_main(argc, argv): the whole program; returns 0 after a complete run (errors end the process
//   through dorv_exit with status 1).
// worker(feature): thread routine of one strand for one query chunk: scan, regroup, filter, sort.
// InitFeature(&f): allocates a zeroed Feature with its extension work space (buffer01), its score
//   histogram (MAcount) and its 64 x 64 trinucleotide pair table; never returns on failure.
// initialise_aligment(n, f): buffer01 = n + 1 uninitialised cells.
// CreateCountMA(f): MAcount = 64 counters set to 0.
// derive_statistics(): the rate fractions, rho, delta, W and the diagonal shift table from the
//   settings (start-up, after the command line).
#pragma once
#include <cstdint>

namespace dorv {

int dorv_main(int argc, char** argv);
void* worker(void* feature);
void InitFeature(struct Feature** place);
void initialise_aligment(int64_t n, struct Feature* f);
void CreateCountMA(struct Feature* f);
void derive_statistics();

}  // namespace dorv
