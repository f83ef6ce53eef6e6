// The settings and inputs that the unit tests hand to the stages: one value of each per test
// program, filled by hand by each test's set-up (reset_test_settings() restores the defaults of a
// run without options: default options, zero matrix, no tables), and texts with an identity for
// the kernels and the trace.
#pragma once
#include <cstdint>
#include <vector>

#include "common/inputs.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv_test {

inline dorv::Settings g_settings;
inline dorv::Inputs g_inputs;

inline void reset_test_settings() {
  g_settings = dorv::Settings();
  g_inputs = dorv::Inputs();
}

// A text of n letters at p; store, strand and chunk give its identity (two texts with the same
// identity are the same stored text).
inline dorv::Text text_of(const uint8_t* p, int64_t n, int32_t store = 0, int32_t strand = 0, int64_t chunk = 0) {
  return dorv::Text{p, n, n, store, strand, chunk};
}
inline dorv::Text text_of(const std::vector<uint8_t>& v, int32_t store = 0, int32_t strand = 0, int64_t chunk = 0) {
  return text_of(v.data(), static_cast<int64_t>(v.size()), store, strand, chunk);
}

}  // namespace dorv_test
