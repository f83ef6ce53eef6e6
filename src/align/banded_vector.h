// Vectorised banded X-drop programme: the same rows, cells, best cell, tie choices and return
// value as the scalar programme (hits/kernel_banded.h), computed several band cells at a time.
//
// One entry point, banded_vector<right, track>(variant, ...), takes every parameter as an argument:
// the texts with their lengths and whether they are the same stored text (`same`: a position is
// then never paired with itself), the starting positions, the windows, the X-drop bound `xbound`,
// the end diagonal `target` (0 for the extensions, g2 - g1 for the bridge), the 32 x 32 matrix
// (query letter as row), the gap costs, delta, and the work buffer with its size in 64-bit cells.
// best/pos1/pos2 are in-out exactly as for the scalar programme.  It returns true when the variant
// computed the call (then `result` holds the return value of the scalar programme and best/pos1/pos2
// are updated as it would have updated them); false when the variant does not handle this call:
// then nothing but the work buffer has changed and the caller runs the scalar programme.
//
// Variants (KernelVariant): kScalar handles nothing (the scalar programme is the reference; in a
// run without DORV_KERNEL the kernels' entry points, align/kernels.h, first offer its calls to the
// 16-bit programme of align/banded_narrow.h, see narrow_programme_wanted);
// kSse41, kAvx2 and kAvx512 run 4, 8 and 16 cells of 32 bits at a time.  32-bit cells are exact
// only while every value stays far from the int32 limits, so the scores and cells of every row are
// checked (scores within [kNeg, 2^24], cells within [-2^30, 2^30]; gap costs and band width at the
// start); when a check fails, kAvx2 and kAvx512 redo the call with 64-bit cells (4 and 8 at a time)
// and kSse41 hands it back to the scalar programme.  A band that does not fit the buffer returns
// -xbound, as the scalar programme does.
//
// Choice at run time (the variant is part of the run's Scoring, common/settings.h):
// DORV_KERNEL=scalar|sse41|avx2|avx512 forces a variant for the whole run; otherwise
// default_kernel_variant() is used.  The same variable chooses the stretch trace's fill
// (trace_variant_from_environment).  kernel_variant_from_environment() reads DORV_KERNEL (the
// driver calls it once at start-up; it ends the run with exit status 1 on an unknown value or on a
// variant that the processor cannot run).  A variant must be supported to be passed to
// banded_vector.
#pragma once
#include <cstdint>

#include "align/banded_args.h"
#include "common/settings.h"

namespace dorv {

const char* kernel_variant_name(KernelVariant v);
bool parse_kernel_variant(const char* text, KernelVariant* out);  // false for an unknown name
bool kernel_variant_supported(KernelVariant v);                   // can this processor run it
KernelVariant default_kernel_variant();                           // the variant used without DORV_KERNEL
KernelVariant kernel_variant_from_environment();
// Whether the run offers the banded calls to the 16-bit programme first (align/banded_narrow.h):
// only without DORV_KERNEL, so that a forced variant, the scalar reference included, runs alone.
bool narrow_programme_wanted();
// The variant of that programme (align/banded_narrow.h): DORV_NARROW=avx2|avx512 forces one, for
// checks and measurements; otherwise default_narrow_variant().  Ends the run with exit status 1 on
// an unknown value or on a variant that the processor cannot run (the driver calls it at start-up).
KernelVariant narrow_variant_from_environment();
// The variant of the stretch trace's layer fill (align/trace_fill.h): the one DORV_KERNEL names (the
// driver has checked it with kernel_variant_from_environment), otherwise default_trace_variant().
KernelVariant trace_variant_from_environment();
// The variant DORV_KERNEL names when it names one this processor runs (the driver has checked the
// value with kernel_variant_from_environment), otherwise `fallback`: the per-kernel defaults.
KernelVariant forced_variant_or(KernelVariant fallback);
KernelVariant default_trace_variant();  // AVX-512, else AVX2, else SSE4.1, else the scalar fill

template <bool kRight, bool kTrack>
bool banded_vector(KernelVariant variant, const uint8_t* query, int64_t a, int64_t window1, int64_t lq,
                   const uint8_t* subject, int64_t b, int64_t window2, int64_t ls, bool same, int64_t xbound,
                   int64_t target, const int64_t (*matrix)[32], int64_t open, int64_t ext, int64_t delta,
                   int64_t* buffer, int64_t buffer_cells, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result);

// The arguments of one call, as the variant files receive them: those of every banded call
// (align/banded_args.h) and the scoring and work buffer.
struct BandedCall : BandedArgs {
  const int64_t (*matrix)[32];
  int64_t open, ext, delta;
  int64_t* buffer;
  int64_t buffer_cells;
  // Out, for the tests: the cells' layout in the buffer when the call was handled (cell_bytes 4 or
  // 8, lanes per vector); four rows of B = lanes + roundup(width, lanes) + lanes cells each (H,
  // Hprev, E, En as in the scalar programme, exchanged the same way), cell k at lanes + k - lo.
  int cell_bytes = 0, lanes = 0;
  // In, for the tests: variants that keep the rows in registers write them to the buffer at the end.
  bool want_rows = false;
};

// Per-variant entry points (files compiled with their own target flags); false = not handled.
template <bool kRight, bool kTrack>
bool banded_sse41(BandedCall& c);
template <bool kRight, bool kTrack>
bool banded_avx2(BandedCall& c);
template <bool kRight, bool kTrack>
bool banded_avx512(BandedCall& c);

}  // namespace dorv
