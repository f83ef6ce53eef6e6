/*
 * Sends a greedy X-drop extension, one-sided or two-sided, to the SSE4.1, AVX2 or scalar walk that
 * sc.greedy_kernel names. The choice of variant is separate from its use: the dispatchers do not
 * test the processor, so sc must already hold a variant it can run. Scores and end points go
 * through by reference, so the chosen walk updates the caller's values directly.
 */
#include "align/kernel_greedy.h"

#include "align/banded_vector.h"
#include "align/kernel_greedy_reference.h"

namespace dorv {

template <bool kRight>
void greedy_extension(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
                      int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t lq,
                      int64_t ls, bool same) {
  switch (sc.greedy_kernel) {
    case KernelVariant::kSse41:
      greedy_sse41<kRight>(sc, query, a, window1, subject, b, window2, X, best, pos1, pos2, lq, ls, same);
      return;
    case KernelVariant::kAvx2:
    case KernelVariant::kAvx512:
      greedy_avx2<kRight>(sc, query, a, window1, subject, b, window2, X, best, pos1, pos2, lq, ls, same);
      return;
    // Leaves the switch for the reference call below, where a value matching no case would also
    // end up.
    case KernelVariant::kScalar:
      break;
  }
  greedy_extension_reference<kRight>(sc, query, a, window1, subject, b, window2, X, best, pos1, pos2, lq, ls, same);
}

void greedy_extension_pair(const Scoring& sc, const uint8_t* query, const uint8_t* subject, int64_t lq, int64_t ls,
                           bool same, int64_t X, GreedySide& left, GreedySide& right) {
  switch (sc.greedy_kernel) {
    case KernelVariant::kSse41:
      greedy_sse41_pair(sc, query, subject, lq, ls, same, X, left, right);
      return;
    case KernelVariant::kAvx2:
    case KernelVariant::kAvx512:
      greedy_avx2_pair(sc, query, subject, lq, ls, same, X, left, right);
      return;
    case KernelVariant::kScalar:
      break;
  }
  // The scalar path runs the sides one after the other; each has its own best, so the left score
  // does not affect the right walk.
  greedy_extension_reference<false>(sc, query, left.a, left.window1, subject, left.b, left.window2, X, left.best,
                                    left.pos1, left.pos2, lq, ls, same);
  greedy_extension_reference<true>(sc, query, right.a, right.window1, subject, right.b, right.window2, X, right.best,
                                   right.pos1, right.pos2, lq, ls, same);
}

// Measured on MG1655 against DH1 (bench/README.md): the lanes cost less than the run-by-run walk
// on every instruction set; AVX-512 would run the same 256-bit walk, so AVX2 is the default.
KernelVariant default_greedy_variant() {
  // List order is the preference: with both supported, kAvx2 is returned before kSse41 is tried.
  for (KernelVariant v : {KernelVariant::kAvx2, KernelVariant::kSse41})
    if (kernel_variant_supported(v)) return v;
  return KernelVariant::kScalar;
}

KernelVariant greedy_variant_from_environment() { return forced_variant_or(default_greedy_variant()); }

// The template body is visible only in this source file, so both directions are instantiated here
// for other callers to link.
template void greedy_extension<false>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t,
                                      int64_t, int64_t, int64_t&, int64_t&, int64_t&, int64_t, int64_t, bool);
template void greedy_extension<true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                                     int64_t, int64_t&, int64_t&, int64_t&, int64_t, int64_t, bool);

}  // namespace dorv
