// Regrouping of neighbouring alignments (placeholder: ends the list only).
#include "group/regroup.h"

namespace dorv {

void regroup_windows(Feature* f) {
  if (f->ma_last) f->ma_last->next = nullptr;
}

}  // namespace dorv
