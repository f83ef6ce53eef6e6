// The layer fill of the stretch trace on 128-bit vectors: 2 cells of 64 bits at a time.  This
// file alone is compiled with the target flags of SSE4.1; it runs only where the processor has them.
#include "align/trace_fill_impl.h"

namespace dorv {

void trace_fill_sse41(const TraceFill& f) { fill_layers<2>(f); }

}  // namespace dorv
