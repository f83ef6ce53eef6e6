// Most-significant-bit-first radix sorts of alignment lists by criterion_key, larger keys first,
// equal keys in their input order.  radix_sort_MA sorts the list (*first .. *last);
// radix_sort_MA_groups sorts runs of equal group_key as units.  `bit` is the top bit sorted on.
#pragma once
#include <cstdint>

#include "common/records.h"
#include "common/settings.h"

namespace dorv {

void radix_sort_MA(const Settings& S, MA** first, MA** last, int64_t bit);
void radix_sort_MA_groups(const Settings& S, MA** first, MA** last, int64_t bit);

}  // namespace dorv
