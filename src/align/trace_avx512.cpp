// The layer fill of the stretch trace on 512-bit vectors: 8 cells of 64 bits at a time.  This
// file alone is compiled with the target flags of AVX-512; it runs only where the processor has them.
#include "align/trace_fill_impl.h"

namespace dorv {

void trace_fill_avx512(const TraceFill& f) { fill_layers<8>(f); }

}  // namespace dorv
