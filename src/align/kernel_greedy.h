// The greedy X-drop extension shared by extend_left_greedy and extend_right_greedy, in the run's
// variant.
//
// greedy_extension<right>(sc, ...) gives exactly the best score and end points of the scalar
// routine greedy_extension_reference (align/kernel_greedy_reference.h, which describes the walk
// and the arguments; in-out conventions are those of kernels.h).  The variant is sc.greedy_kernel:
// kScalar runs the reference itself; kSse41 and kAvx2 walk the runs that follow each run together,
// one lane per shift (align/greedy_vector_impl.h), and fall back to the scalar walk where the
// lanes' bounds do not hold; kAvx512 runs the AVX2 walk (at delta <= 7 the lanes fill at most 256
// bits, so wider vectors would add nothing, and AVX-512's mask comparisons measured slower).  A variant must be supported by the processor
// (kernel_variant_supported, align/banded_vector.h).  DORV_KERNEL forces the variant as for the
// banded programme; otherwise default_greedy_variant() is used.
//
// greedy_extension_pair(sc, ...) runs the left and the right extension of one alignment in one
// call, each side with exactly the result of its own greedy_extension call; the AVX2 walk takes
// both sides' lanes in one set of vectors.
#pragma once
#include <cstdint>

#include "common/settings.h"

namespace dorv {

// One side of a two-sided call: start (a, b) and windows as for greedy_extension; best and the end
// positions are in-out as there.
struct GreedySide {
  int64_t a, window1, b, window2;
  int64_t best, pos1, pos2;
};

template <bool kRight>
void greedy_extension(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
                      int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t lq,
                      int64_t ls, bool same);

// Both extensions of one alignment: exactly greedy_extension<false> on `left` and
// greedy_extension<true> on `right`, in one call (the vector variants walk the two sides' lanes
// together).
void greedy_extension_pair(const Scoring& sc, const uint8_t* query, const uint8_t* subject, int64_t lq, int64_t ls,
                           bool same, int64_t X, GreedySide& left, GreedySide& right);

KernelVariant default_greedy_variant();
// The variant DORV_KERNEL names (the driver has checked it), otherwise default_greedy_variant().
KernelVariant greedy_variant_from_environment();

// Per-variant entry points (files compiled with their own target flags), same arguments.
#define DORV_GREEDY_VARIANT(name)                                                                                   \
  template <bool kRight>                                                                                            \
  void name(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b, \
            int64_t window2, int64_t X, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t lq, int64_t ls,        \
            bool same);
DORV_GREEDY_VARIANT(greedy_sse41)
DORV_GREEDY_VARIANT(greedy_avx2)
#undef DORV_GREEDY_VARIANT
void greedy_sse41_pair(const Scoring& sc, const uint8_t* query, const uint8_t* subject, int64_t lq, int64_t ls,
                       bool same, int64_t X, GreedySide& left, GreedySide& right);
void greedy_avx2_pair(const Scoring& sc, const uint8_t* query, const uint8_t* subject, int64_t lq, int64_t ls, bool same,
                      int64_t X, GreedySide& left, GreedySide& right);

}  // namespace dorv
