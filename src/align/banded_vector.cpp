// Choice of the banded programme's variant and the one entry point that runs it.
#include "align/banded_vector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/banded_narrow.h"
#include "common/messages.h"

namespace dorv {

namespace {

// One row per enumerator, read in both directions: kernel_variant_name looks up by value,
// parse_kernel_variant by text. A variant without a row here cannot be named in the environment
// and is reported as "scalar".
struct VariantName {
  KernelVariant variant;
  const char* name;
};
constexpr VariantName kVariants[] = {{KernelVariant::kScalar, "scalar"},
                                     {KernelVariant::kSse41, "sse41"},
                                     {KernelVariant::kAvx2, "avx2"},
                                     {KernelVariant::kAvx512, "avx512"}};

}  // namespace

// A variable that is set but empty still counts as set: it matches no table name and takes the
// unknown-value branch, not the default.
KernelVariant kernel_variant_from_environment() {
  const char* value = std::getenv("DORV_KERNEL");
  if (!value) return default_kernel_variant();
  KernelVariant v = KernelVariant::kScalar;
  if (!parse_kernel_variant(value, &v)) {
    std::fprintf(stderr, "* Error : unknown kernel variant \"%s\" in DORV_KERNEL (scalar, sse41, avx2 or avx512)\n",
                 value);
    dorv_exit(1);
  }
  if (!kernel_variant_supported(v)) {
    std::fprintf(stderr, "* Error : this processor cannot run kernel variant \"%s\" (DORV_KERNEL)\n", value);
    dorv_exit(1);
  }
  return v;
}

// Tests presence only, so any value at all, even an empty one, turns the 16-bit programme off.
bool narrow_programme_wanted() { return std::getenv("DORV_KERNEL") == nullptr; }

KernelVariant narrow_variant_from_environment() {
  const char* value = std::getenv("DORV_NARROW");
  if (!value) return default_narrow_variant();
  KernelVariant v = KernelVariant::kScalar;
  // "scalar" and "sse41" parse correctly but have no 16-bit programme, so they get the same
  // message as an unknown word. The parse comes first because v means nothing until it succeeds.
  if (!parse_kernel_variant(value, &v) || (v != KernelVariant::kAvx2 && v != KernelVariant::kAvx512)) {
    std::fprintf(stderr, "* Error : unknown 16-bit kernel variant \"%s\" in DORV_NARROW (avx2 or avx512)\n", value);
    dorv_exit(1);
  }
  if (!narrow_variant_supported(v)) {
    std::fprintf(stderr, "* Error : this processor cannot run 16-bit kernel variant \"%s\" (DORV_NARROW)\n", value);
    dorv_exit(1);
  }
  return v;
}

const char* kernel_variant_name(KernelVariant v) {
  for (const auto& n : kVariants)
    if (n.variant == v) return n.name;
  return "scalar";
}

// The match is exact and case-sensitive, so "AVX2" is unknown. *out is written only on a match;
// text must not be null, since it goes straight to strcmp.
bool parse_kernel_variant(const char* text, KernelVariant* out) {
  for (const auto& n : kVariants)
    if (std::strcmp(text, n.name) == 0) {
      *out = n.variant;
      return true;
    }
  return false;
}

bool kernel_variant_supported(KernelVariant v) {
  switch (v) {
    case KernelVariant::kScalar:
      return true;
    case KernelVariant::kSse41:
      return __builtin_cpu_supports("sse4.1");
    case KernelVariant::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KernelVariant::kAvx512:
      return __builtin_cpu_supports("avx512f");
  }
  // Reached only by a value outside the enumerators; with no default label, the compiler can warn
  // when a new enumerator lacks a case.
  return false;
}

// Measured on the reference genomes (bench/README.md): on bands of 10 to 15 live cells per row the
// vector variants cost more than the scalar programme, so the scalar programme stays the default
// (in front of which the default run puts the 16-bit programme for the calls its bounds allow,
// align/banded_narrow.h).
KernelVariant default_kernel_variant() { return KernelVariant::kScalar; }

// The trace fills run on full bands of 15 cells and more with no X-drop edges: there every vector
// fill costs less than the scalar one, the widest least (bench/README.md).
KernelVariant default_trace_variant() {
  // The order is the preference, widest first: a processor with AVX2 but no AVX-512 fails the
  // first test and gets kAvx2.
  for (KernelVariant v : {KernelVariant::kAvx512, KernelVariant::kAvx2, KernelVariant::kSse41})
    if (kernel_variant_supported(v)) return v;
  return KernelVariant::kScalar;
}

// Unlike kernel_variant_from_environment, this ignores a bad or unsupported value silently.
// DORV_KERNEL=scalar is supported everywhere, so it does override a vector fallback.
KernelVariant forced_variant_or(KernelVariant fallback) {
  const char* value = std::getenv("DORV_KERNEL");
  KernelVariant v = KernelVariant::kScalar;
  if (value && parse_kernel_variant(value, &v) && kernel_variant_supported(v)) return v;
  return fallback;
}

KernelVariant trace_variant_from_environment() { return forced_variant_or(default_trace_variant()); }

template <bool kRight, bool kTrack>
bool banded_vector(KernelVariant variant, const uint8_t* query, int64_t a, int64_t window1, int64_t lq,
                   const uint8_t* subject, int64_t b, int64_t window2, int64_t ls, bool same, int64_t xbound,
                   int64_t target, const int64_t (*matrix)[32], int64_t open, int64_t ext, int64_t delta,
                   int64_t* buffer, int64_t buffer_cells, int64_t& best, int64_t& pos1, int64_t& pos2,
                   int64_t& result) {
  // The initialisers are positional: the inner braces fill the BandedArgs base, the rest the
  // members of BandedCall in declaration order, so reordering either struct breaks this silently
  // where types agree. best, pos1 and pos2 go in as copies, which keeps the caller's values intact
  // if the variant gives up.
  BandedCall c{{query, a, window1, lq, subject, b, window2, ls, same, xbound, target, best, pos1, pos2},
               matrix,
               open,
               ext,
               delta,
               buffer,
               buffer_cells};
  bool done = false;
  switch (variant) {
    case KernelVariant::kScalar:
      return false;
    case KernelVariant::kSse41:
      // For delta 4 and target 0 the band is 2 * 4 + 3 = 11 cells, over two vectors of 4, so
      // banded_rows runs. Its five arrays of 4 + 12 + 4 = 20 cells take 400 bytes, or 50 buffer
      // cells: with 44 to 49 it declines, and below 44 the call counts as done with -xbound.
      done = banded_sse41<kRight, kTrack>(c);
      break;
    case KernelVariant::kAvx2:
      done = banded_avx2<kRight, kTrack>(c);
      break;
    case KernelVariant::kAvx512:
      done = banded_avx512<kRight, kTrack>(c);
      break;
  }
  // Must precede the copies back: on false, c.result holds nothing the caller may use.
  if (!done) return false;
  best = c.best;
  pos1 = c.pos1;
  pos2 = c.pos2;
  result = c.result;
  return true;
}

#define DORV_BANDED_VECTOR(R, T)                                                                                       \
  template bool banded_vector<R, T>(KernelVariant, const uint8_t*, int64_t, int64_t, int64_t, const uint8_t*, int64_t, \
                                    int64_t, int64_t, bool, int64_t, int64_t, const int64_t(*)[32], int64_t, int64_t,  \
                                    int64_t, int64_t*, int64_t, int64_t&, int64_t&, int64_t&, int64_t&);
// The template body is visible only in this file, so other files can link to just these three
// combinations, the same ones the variant files instantiate; a new combination must be added in
// both places.
DORV_BANDED_VECTOR(false, true)
DORV_BANDED_VECTOR(true, true)
DORV_BANDED_VECTOR(true, false)
#undef DORV_BANDED_VECTOR

}  // namespace dorv
