// The layer fill of the stretch trace on 512-bit vectors: 8 cells of 64 bits at a time, or a
// whole row of up to 32 cells of 32 bits in one or two registers (the narrow fill).  This
// file alone is compiled with the target flags of AVX-512; it runs only where the processor has them.
#include "align/trace_fill_impl.h"

namespace dorv {

void trace_fill_avx512(const TraceFill& f) { fill_layers<8>(f); }

void trace_fill_narrow_avx512(const TraceFill32& f, const TraceScores& scores, uint8_t* codes) {
  if (f.width <= 16)
    fill_narrow<1>(f, scores, codes);
  else
    fill_narrow<2>(f, scores, codes);
}

}  // namespace dorv
