// SequenceData: one input file as read by CreateData.  `data` holds the letter codes of all chunks
// concatenated (no separators, no terminator); chunk k occupies data[chunkstart[k]] ..
// data[chunkstart[k] + chunksize[k] - 1].  `size` is the number of letters counted in the file
// (letters before the first header are counted but belong to no chunk; the positions they leave
// at the end of `data` hold code 0).  The text lives until the process ends; with a single input
// file both sides of the run refer to the same text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dorv {

struct SequenceData {
  uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t nbchunks = 0;
  std::vector<std::string> chunkname;
  std::vector<int64_t> chunksize;
  std::vector<int64_t> chunkstart;
  int64_t base_counts[4] = {0, 0, 0, 0};
  int64_t trinuc_counts[64] = {};
};

}  // namespace dorv
