// Letter codes of a test text, as the reader stores them:  codes("ACgtN") -> kLetterCode of each byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/alphabet.h"

namespace dorv_test {

inline std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> v;
  for (char c : letters) v.push_back(static_cast<uint8_t>(dorv::kLetterCode[static_cast<unsigned char>(c)]));
  return v;
}

}  // namespace dorv_test
