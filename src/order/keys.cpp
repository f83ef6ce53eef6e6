// The nine criterion keys and the group keys of the sort modes (-s): larger keys come first.
#include "order/keys.h"

#include <cstdlib>

namespace dorv {

namespace {
// 1000 + trunc(1000 * differences / divisor) with C++'s truncating division; an empty divisor (no
// columns, which a real alignment never has) counts as no difference.
int64_t per_mille_key(int64_t differences, int64_t divisor) {
  if (divisor == 0) return 1000;
  return 1000 + (1000 * differences) / divisor;
}
}  // namespace

int64_t criterion_key(const Settings& S, const MA* x) {
  switch (S.opt.sort_criterion) {
    case 0:
      return x->score;
    case 1: {
      const float p = 1000.0f * x->entropy;
      return static_cast<int64_t>(p);
    }
    case 2: {
      const float p = 1000.0f * x->mutual_information;
      return static_cast<int64_t>(p);
    }
    case 3: {
      const float p = static_cast<float>(x->score) * x->entropy;
      return static_cast<int64_t>(p);
    }
    case 4:
      if (x->reverse) return x->left1;
      return S.query_chunk_sizes[x->chunk1] - x->right1;
    case 5:
      return 2147483647 - x->left2;
    case 6:
      return per_mille_key(x->transitions + x->transversions + x->gaps, x->left2 - x->right2 - x->q_base_insert);
    case 7:
      return per_mille_key(-(x->transitions + x->transversions + x->q_base_insert), std::llabs(x->right1 - x->left1));
    case 8:
      return per_mille_key(x->transitions + x->transversions + x->t_base_insert, x->left2 - x->right2);
    default:
      return x->score;
  }
}

int64_t group_key(const Settings& S, const MA* x) {
  switch (S.opt.sort_group) {
    case 4:
    case 6:
      return x->chunk1;
    case 5:
    case 7:
      return x->chunk2;
    case 8:
      return x->chunk2 * S.subject_nbchunks + x->chunk1;
    default:
      return 0;
  }
}

}  // namespace dorv
