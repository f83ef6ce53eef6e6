// Text: one chunk of a stored text as the search and the alignment engine see it.
//
// data points at the chunk's first letter code and length is the chunk's length; extent is the
// number of letters stored from data to the end of the whole stored text the chunk lies in (the
// low-complexity test of the builder may read past the chunk up to there).  The identity names
// where the letters come from: store 0 is the first input file, store 1 the second (with a single
// input file both sides of the run are store 0), strand 1 the reverse-complement text of the
// store, chunk the chunk number.  Two texts are "the same stored text" (a position is then never
// paired with itself) exactly when their identities are equal; addresses are never compared.
#pragma once
#include <cstdint>

namespace dorv {

struct Text {
  const uint8_t* data = nullptr;
  int64_t length = 0;
  int64_t extent = 0;
  int32_t store = -1;
  int32_t strand = 0;
  int64_t chunk = -1;
};

inline bool same_text(const Text& a, const Text& b) {
  return a.store == b.store && a.strand == b.strand && a.chunk == b.chunk;
}

}  // namespace dorv
