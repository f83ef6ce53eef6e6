// The layer fill of the stretch trace on 256-bit vectors: 4 cells of 64 bits at a time.  This
// file alone is compiled with the target flags of AVX2; it runs only where the processor has them.
#include "align/trace_fill_impl.h"

namespace dorv {

void trace_fill_avx2(const TraceFill& f) { fill_layers<4>(f); }

}  // namespace dorv
