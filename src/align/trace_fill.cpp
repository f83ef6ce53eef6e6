// The scalar layer fill of the stretch trace (the reference) and the choice of its variant.
#include "align/trace_fill.h"

#include <algorithm>

#include "align/trace_fill_impl.h"

namespace dorv {

void trace_fill_scalar(const TraceFill& f) { fill_layers<1>(f); }

// The scalar case breaks out of the switch instead of returning, so it shares the final call with
// a variant value that has no case here.
void trace_fill(KernelVariant variant, const TraceFill& f) {
  switch (variant) {
    case KernelVariant::kScalar:
      break;
    case KernelVariant::kSse41:
      trace_fill_sse41(f);
      return;
    case KernelVariant::kAvx2:
      trace_fill_avx2(f);
      return;
    case KernelVariant::kAvx512:
      trace_fill_avx512(f);
      return;
  }
  trace_fill_scalar(f);
}

// Stores each score twice, transposed, so that a fixed letter of either side selects one
// contiguous row of 32 scores.
void prepare_trace_scores(Scoring& sc) {
  TraceScores& t = sc.trace_scores;
  t = TraceScores{};
  int64_t most = 0;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) {
      const int64_t v = sc.matrix[x][y];
      // Checked before the casts to 32 bits; one entry out of range ends the preparation before
      // ready is set.
      if (v < -(int64_t{1} << 20) || v > (int64_t{1} << 20)) return;
      t.by_query[x][y] = static_cast<int32_t>(v);
      t.by_subject[y][x] = static_cast<int32_t>(v);
      most = std::max(most, v < 0 ? -v : v);
    }
  t.most_abs = most;
  t.ready = true;
}

bool trace_narrow_fits(KernelVariant variant, const TraceFill& f, const TraceScores& scores) {
  if (variant != KernelVariant::kAvx512 || !scores.ready) return false;
  const int64_t maxabs = scores.most_abs;
  constexpr int64_t kCost = int64_t{1} << 20, kBound = int64_t{1} << 28;
  if (f.width > kTraceNarrowWidth || f.e < 1 || f.e >= f.width) return false;
  const int64_t open = f.open < 0 ? -f.open : f.open, ext = f.ext < 0 ? -f.ext : f.ext;
  // These caps come before the sum below: its products stay under 2^50, so the 64-bit test itself
  // cannot wrap.
  if (open > kCost || ext > kCost || maxabs < 0 || maxabs > kCost) return false;
  if (f.n_long > kBound || f.n_short > kBound) return false;
  // With open -5, ext -2, maxabs 4, n_long 100 and n_short 90 this is 5 + 380 + 364 = 749, which
  // fits.
  return open + ext * (f.n_long + f.n_short) + maxabs * (f.n_short + 1) <= kBound;
}

}  // namespace dorv
