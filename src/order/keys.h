// Sort keys of the sort modes (-s): larger keys come first.
//
// criterion_key(S, x): the key of the criterion S.opt.sort_criterion (score, entropy, mutual
//   information, both, positions on either file, the three identities).
// group_key(S, x): the key of the chunk grouping S.opt.sort_group (query chunk, subject chunk,
//   both, or 0).
#pragma once
#include <cstdint>

#include "common/records.h"
#include "common/settings.h"

namespace dorv {

int64_t criterion_key(const Settings& S, const MA* x);
int64_t group_key(const Settings& S, const MA* x);

}  // namespace dorv
