// Seed rules written out letter by letter, independent of the library's tables, for the tests of
// the key index and of the scanner:
//   set_flags(lowercase)            seed-breaking flags: N K W S M V H D B in both cases, and every
//                                   lower-case code when lowercase is true (into dorv_test::g_settings.seed_breaking);
//   ref_key(pat, t, v, &key)        key of pattern pat over t[v .. v + |pat| - 1] ('#' two bits, '@'
//                                   the low bit, first position highest); false when a flagged
//                                   letter lies in the window;
//   ref_excluded(pat, w, t, v)      the window is a simple word: from weight 12 the words of one
//                                   letter, from weight 16 those of two letters (at '@' positions
//                                   only the low bit of the letter value counts).
#pragma once
#include <cstdint>
#include <string>

#include "common/alphabet.h"
#include "support/test_settings.h"

namespace dorv_test {

inline void set_flags(bool lowercase) {
  const std::string breaking = "NKWSMVHDBnkwsmvhdb";
  for (int c = 0; c < 32; ++c)
    dorv_test::g_settings.seed_breaking[c] =
        breaking.find(dorv::kAlphabet[c]) != std::string::npos || (lowercase && c >= 16);
}

inline bool ref_key(const std::string& pat, const uint8_t* t, int64_t v, uint64_t* key) {
  uint64_t k = 0;
  for (size_t i = 0; i < pat.size(); ++i) {
    const uint8_t x = t[v + static_cast<int64_t>(i)];
    if (dorv_test::g_settings.seed_breaking[x]) return false;
    if (pat[i] == '#') k = k * 4 + dorv::kTwoBit[x];
    if (pat[i] == '@') k = k * 2 + (dorv::kTwoBit[x] & 1);
  }
  *key = k;
  return true;
}

inline bool ref_excluded(const std::string& pat, int64_t weight, const uint8_t* t, int64_t v) {
  if (weight < 12) return false;
  for (int a = 0; a < 4; ++a)
    for (int b = a; b < 4; ++b) {
      if (b != a && weight < 16) continue;
      bool fits = true;
      for (size_t i = 0; i < pat.size() && fits; ++i) {
        const int x = dorv::kTwoBit[t[v + static_cast<int64_t>(i)]];
        if (pat[i] == '#') fits = x == a || x == b;
        if (pat[i] == '@') fits = (x & 1) == (a & 1) || (x & 1) == (b & 1);
      }
      if (fits) return true;
    }
  return false;
}

}  // namespace dorv_test
