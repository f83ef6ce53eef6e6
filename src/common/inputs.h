// Inputs: the sequence stores of one run, as read at start-up, and the texts handed to the
// search and the output.
//
// seq1 is the first file (query side), seq2 the second (subject side); with a single input file
// both refer to the same letters (seq1.data == seq2.data) and nb_files is 1.  rev_text holds the
// reverse complement of seq1, chunk by chunk (null when only the forward strand is searched).
// query_text(chunk, strand) and subject_text(chunk) give the texts of one chunk with their
// identity (common/text.h): the query is store 0 on its strand, the subject store 1 with two
// files and store 0 with one, so a single file's chunk against itself is the same stored text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/sequence_data.h"
#include "common/table.h"
#include "common/text.h"

namespace dorv {

struct Inputs {
  int nb_files = 0;
  std::string file_name[2];
  SequenceData seq1;
  SequenceData seq2;
  const uint8_t* rev_text = nullptr;
  // Owners of the letters of seq1, seq2 (store[1] alone with a single file) and rev_text; the
  // texts may also be given by their users (tests) and left unowned.
  std::unique_ptr<uint8_t, FreeDeleter> store[3];

  Text query_text(int64_t chunk, int strand) const {
    const uint8_t* base = strand && rev_text ? rev_text : seq1.data;
    const int64_t start = seq1.chunkstart[chunk];
    return Text{base + start, seq1.chunksize[chunk], seq1.size - start, 0, strand, chunk};
  }
  Text subject_text(int64_t chunk) const {
    const int64_t start = seq2.chunkstart[chunk];
    return Text{seq2.data + start, seq2.chunksize[chunk], seq2.size - start, nb_files == 2 ? 1 : 0, 0, chunk};
  }
};

}  // namespace dorv
