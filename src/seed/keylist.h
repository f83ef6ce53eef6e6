// CreateKeyList: the seed-key index of one seed over one text.
//
// Occurrences of key k are list[first[k]] .. list[first[k + 1] - 1], ascending; a position is the
// END of the window (start + span), so positions lie in [span, L].  Keys of homopolymer windows
// (weight >= 12) and of two-letter windows (weight >= 16) are excluded; over-represented keys are
// trimmed by the -t rule and counted in feature->counts.nb_keys_removed.  Seeds, seed-breaking
// letters and -t come from feature->settings.  Release with FreeKeyList.
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

struct KeyList {
  int64_t* first = nullptr;  // N + 1 entries, N = 2^weight
  int64_t first_bytes = 0;
  int64_t* list = nullptr;  // kept + 1 entries
  int64_t list_bytes = 0;
};

int CreateKeyList(const uint8_t* text, int64_t length, int seed, KeyList* out, Feature* feature);
void FreeKeyList(KeyList* kl);

}  // namespace dorv
