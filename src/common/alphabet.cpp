#include "common/alphabet.h"

namespace dorv {

const uint8_t kTwoBit[32] = {0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// A C G T R Y N U K W S M V H D B  ->  T G C A Y R N A M W S K B D H V
const uint8_t kComplement[32] = {3,  2,  1,  0,  5,  4,  6,  0,  11, 9,  10, 8,  15, 14, 13, 12,
                                 19, 18, 17, 16, 21, 20, 22, 16, 27, 25, 26, 24, 31, 30, 29, 28};

static constexpr struct LetterTable {
  int8_t v[256];
  constexpr LetterTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 32; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
} kTable{};

const int8_t kLetterCode[256] = {
#define R16(b)                                                                                                \
  kTable.v[b + 0], kTable.v[b + 1], kTable.v[b + 2], kTable.v[b + 3], kTable.v[b + 4], kTable.v[b + 5],       \
      kTable.v[b + 6], kTable.v[b + 7], kTable.v[b + 8], kTable.v[b + 9], kTable.v[b + 10], kTable.v[b + 11], \
      kTable.v[b + 12], kTable.v[b + 13], kTable.v[b + 14], kTable.v[b + 15]
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96), R16(112), R16(128),
    R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240)
#undef R16
};

}  // namespace dorv
