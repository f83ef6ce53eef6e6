// CreateData: reads one multi-FASTA file (plain, or gzip-compressed: detected by its magic bytes,
// all members read in turn) into a SequenceData and adds its base and trinucleotide counts to
// base_counts / trinuc_counts (the caller passes them zeroed; either may be null).  `filename` is
// used as given in the messages and as the chunk name of a file without header.  The file is
// read once, in order, through a small buffer (so pipes work too); each block goes through the
// checking pass and then the storing pass.  Either succeeds (returns 0; the text is malloc'ed,
// exactly `size` bytes, and never freed by the run) or ends the run with the reader's error
// messages (exit status 1).
#pragma once
#include <cstdint>

#include "common/sequence_data.h"

namespace dorv {

int CreateData(const char* filename, SequenceData* out, int64_t base_counts[4], int64_t trinuc_counts[64]);

}  // namespace dorv
