// The scalar layer fill of the stretch trace (the reference) and the choice of its variant.
#include "align/trace_fill.h"

#include "align/trace_fill_impl.h"

namespace dorv {

void trace_fill_scalar(const TraceFill& f) { fill_layers<1>(f); }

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

}  // namespace dorv
