// The banded programme on 512-bit vectors: 16 cells of 32 bits, or 8 cells of 64 bits when
// a check fails.  This file alone is compiled with the target flags of its instruction set; it runs
// only where the processor has them.
#include "align/banded_vector_impl.h"

namespace dorv {

template <bool kRight, bool kTrack>
bool banded_avx512(BandedCall& c) {
  return banded_variant<16, 8, kRight, kTrack>(c);
}

template bool banded_avx512<false, true>(BandedCall&);
template bool banded_avx512<true, true>(BandedCall&);
template bool banded_avx512<true, false>(BandedCall&);

}  // namespace dorv
