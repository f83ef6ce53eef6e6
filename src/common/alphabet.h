// Letter codes shared by every subsystem.
//
// A stored text holds one byte per letter: the index of the letter in kAlphabet (0..31), lower case
// being upper case + 16.  kTwoBit gives the two-bit base value used by keys and trinucleotide words
// (A 0, C 1, G 2, T 3, R 0, Y 1, N 0, U 3, every other code 0; lower case as upper case).
// kComplement is the IUPAC complement within each case.  kLetterCode maps an input byte to its code,
// or -1 when the byte is not a sequence letter.
#pragma once
#include <cstdint>

namespace dorv {

inline constexpr char kAlphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
inline constexpr int kNbLetters = 32;
inline constexpr uint8_t kCodeN = 6;
inline constexpr uint8_t kCodeU = 7;

extern const uint8_t kTwoBit[32];
extern const uint8_t kComplement[32];
extern const int8_t kLetterCode[256];

// Base of a code for comparisons: code mod 16 with U read as T (3).
inline uint8_t base_of(uint8_t code) {
  uint8_t b = code & 15;
  return b == kCodeU ? 3 : b;
}

}  // namespace dorv
