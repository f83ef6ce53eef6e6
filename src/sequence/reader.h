// CreateData: reads one multi-FASTA file (plain, or gzip-compressed: detected by its magic bytes)
// into a SequenceData and adds its base and trinucleotide counts to base_counts / trinuc_counts
// (the caller passes them zeroed).  `display_name` is the name used in messages and as the chunk
// name of a file without header (the name given on the command line).  Either succeeds (returns 0)
// or ends the run with the reader's error messages (exit status 1).
#pragma once
#include <cstdint>

#include "common/sequence_data.h"

namespace dorv {

int CreateData(const char* filename, SequenceData* out, int64_t base_counts[4], int64_t trinuc_counts[64]);

}  // namespace dorv
