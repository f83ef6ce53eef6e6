// CreateKeyList: the seed-key index of one seed over one text.
//
// Occurrences of key k are list[first[k]] .. list[first[k + 1] - 1], ascending; a position is the
// END of the window (start + span), so positions lie in [span, L].  Keys of homopolymer windows
// (weight >= 12) and of two-letter windows (weight >= 16) are excluded; over-represented keys are
// trimmed by the -t rule and counted in feature->counts.nb_keys_removed.  Seeds, seed-breaking
// letters and -t come from feature->settings.  Release with FreeKeyList.
//
// build_batch_keys: one index per seed over several texts at once (the query chunks of a batch,
// numbered 0 .. n - 1 in order), for the scanner that walks a subject once for all of them.  Each
// text keeps exactly the entries CreateKeyList keeps for it alone (its own exclusions and its own
// -t trim); the entries of key k are entries first[k] .. first[k + 1] - 1, ordered by text
// number, then by ascending position, and each names its text (slot).  An entry is one word, the
// window end, in the index of a single text (its slot is then 0), and two words, the window end
// and then the text's number, in the index of several (BatchKeys::stride 1 or 2).  Words and offsets
// are 32-bit when every position and the entry count fit (BatchKeys::wide false), 64-bit otherwise;
// one entry past the last is allocated and zero.  removed[c] is the number of keys trimmed for text c,
// summed over the seeds.  An allocation failure ends the run with the names CreateKeyList uses.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/feature.h"
#include "common/options.h"
#include "common/table.h"
#include "common/text.h"
#include "seed/seed_key.h"

namespace dorv {

struct KeyList {
  int64_t* first = nullptr;  // N + 1 entries, N = 2^weight
  int64_t first_bytes = 0;
  int64_t* list = nullptr;  // kept + 1 entries
  int64_t list_bytes = 0;
};

int CreateKeyList(const uint8_t* text, int64_t length, int seed, KeyList* out, Feature* feature);
void FreeKeyList(KeyList* kl);

template <class P>
struct BatchKeyList {
  std::unique_ptr<P[], FreeDeleter> first;  // 2^weight + 1 offsets (null: seed of span 0)
  std::unique_ptr<P[], FreeDeleter> list;   // kept + 1 entries of `stride` words
  int64_t kept = 0;
  int stride = 1;

  P q_end(int64_t o) const { return list[o * stride]; }  // window end in its text
  P slot(int64_t o) const { return stride == 2 ? list[2 * o + 1] : 0; }  // the text's number in the batch
};

struct Settings;

struct BatchKeys {
  int nb = 0;          // seeds
  bool wide = false;   // 64-bit entries
  int stride = 1;      // words per entry: 1 for a single text, 2 for several
  KeyPlan plan[kMaxSeeds];
  BatchKeyList<uint32_t> narrow[kMaxSeeds];
  BatchKeyList<uint64_t> broad[kMaxSeeds];
  std::vector<int64_t> removed;  // per text
};

// Whether texts of these lengths need 64-bit entries.
bool batch_keys_wide(const Text* texts, int64_t n);
// Forms of the same index that the tests compare: `wide` makes 64-bit entries whatever the lengths;
// `side_bits` places a large index bucket by bucket with the keys' low bits in an array beside the
// entries, the form the build falls back to when an entry's last word and those bits do not fit in
// one word.
struct KeyBuildForm {
  bool wide = false;
  bool side_bits = false;
};
void build_batch_keys(const Text* texts, int64_t n, const Settings& S, BatchKeys* out, KeyBuildForm form = {});
inline void build_batch_keys(const Text* texts, int64_t n, const Settings& S, BatchKeys* out, bool force_wide) {
  build_batch_keys(texts, n, S, out, KeyBuildForm{force_wide, false});
}

}  // namespace dorv
