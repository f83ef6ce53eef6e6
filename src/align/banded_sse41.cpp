// The banded programme on 128-bit vectors: 4 cells of 32 bits; when a check fails the call goes
// back to the scalar programme.  This file alone is compiled with the target flags of its
// instruction set; it runs only where the processor has them.
#include "align/banded_vector_impl.h"

namespace dorv {

template <bool kRight, bool kTrack>
bool banded_sse41(BandedCall& c) {
  return banded_variant<4, 0, kRight, kTrack>(c);
}

template bool banded_sse41<false, true>(BandedCall&);
template bool banded_sse41<true, true>(BandedCall&);
template bool banded_sse41<true, false>(BandedCall&);

}  // namespace dorv
