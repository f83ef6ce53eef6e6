// The per-strand sort, the merge of the two strands of a query chunk, and the merge of a chunk's
// list into the run's result list.
#include "order/merge.h"

#include "common/messages.h"
#include "order/keys.h"
#include "order/radix_sort.h"

namespace dorv {

namespace {
constexpr int64_t kTopBit = int64_t{1} << 30;

// Appends x to the list (*first, *last).
void push(MA** first, MA** last, MA* x) {
  if (*last)
    (*last)->next = x;
  else
    *first = x;
  *last = x;
}
}  // namespace

void sort_strand_MA(Feature* f) {
  if (!f->ma_first) return;
  const Settings& S = *f->settings;
  if (S.opt.sort_value < 20) {
    radix_sort_MA(S, &f->ma_first, &f->ma_last, kTopBit);
    return;
  }
  // Each maximal run of equal chunk2 is sorted by itself; the runs keep their order.
  MA* out_first = nullptr;
  MA* out_last = nullptr;
  MA* x = f->ma_first;
  while (x) {
    MA* run_last = x;
    while (run_last->next && run_last->next->chunk2 == x->chunk2) run_last = run_last->next;
    MA* next = run_last->next;
    run_last->next = nullptr;
    MA* run_first = x;
    radix_sort_MA(S, &run_first, &run_last, kTopBit);
    if (out_last)
      out_last->next = run_first;
    else
      out_first = run_first;
    out_last = run_last;
    x = next;
  }
  f->ma_first = out_first;
  f->ma_last = out_last;
}

namespace {
// Whether every record from x to last (inclusive) has the group key g.
bool all_in_group(const Settings& S, const MA* x, const MA* last, int64_t g) {
  for (; x; x = (x == last) ? nullptr : x->next)
    if (group_key(S, x) != g) return false;
  return true;
}
}  // namespace

void merge_strands_MA(const Settings& S, Feature* forward, Feature* reverse, MA** first, MA** last, bool* one_group) {
  MA* fw = forward ? forward->ma_first : nullptr;
  MA* fw_last = forward ? forward->ma_last : nullptr;
  MA* rv = reverse ? reverse->ma_first : nullptr;
  MA* rv_last = reverse ? reverse->ma_last : nullptr;
  // The records now belong to the merged list.
  if (forward) forward->ma_first = forward->ma_last = nullptr;
  if (reverse) reverse->ma_first = reverse->ma_last = nullptr;

  if (!fw || !rv) {
    *first = fw ? fw : rv;
    *last = fw ? fw_last : rv_last;
    if (one_group) {
      *one_group = !*first || all_in_group(S, *first, *last, group_key(S, *first));
      if (*one_group && *last) (*last)->next = nullptr;
    }
    return;
  }
  const bool by_key_only = S.opt.sort_value < 20;
  MA* out_first = nullptr;
  MA* out_last = nullptr;
  int64_t g = 0;      // the group key of the first record
  bool same = true;  // every record so far has it
  while (fw && rv) {
    bool take_forward;
    if (by_key_only)
      take_forward = criterion_key(S, fw) > criterion_key(S, rv);
    else
      take_forward =
          fw->chunk2 < rv->chunk2 || (fw->chunk2 == rv->chunk2 && criterion_key(S, fw) > criterion_key(S, rv));
    MA* x;
    if (take_forward) {
      x = fw;
      fw = (x == fw_last) ? nullptr : x->next;
    } else {
      x = rv;
      rv = (x == rv_last) ? nullptr : x->next;
    }
    if (one_group) {
      if (!out_first)
        g = group_key(S, x);
      else if (same && group_key(S, x) != g)
        same = false;
    }
    push(&out_first, &out_last, x);
  }
  if (fw) {
    out_last->next = fw;
    if (one_group && same) same = all_in_group(S, fw, fw_last, g);
    out_last = fw_last;
  } else {
    out_last->next = rv;
    if (one_group && same) same = all_in_group(S, rv, rv_last, g);
    out_last = rv_last;
  }
  out_last->next = nullptr;
  if (one_group) *one_group = same;
  *first = out_first;
  *last = out_last;
}

void MergeSort_MALists(const Settings& S, ResultList& result, MA* first, MA* last) {
  if (!first) return;
  MA*& g_first = result.first;
  MA*& g_last = result.last;
  if (!g_first) {
    g_first = first;
    g_last = last;
    return;
  }
  const int64_t g = S.opt.sort_group;
  if (g == 1 || g == 3 || g == 4 || g == 6 || g == 7 || g == 8) {
    // Results stay in query-chunk order.
    if (g_last->chunk1 < first->chunk1) {
      g_last->next = first;
      g_last = last;
    } else if (g_first->chunk1 > last->chunk1) {
      last->next = g_first;
      g_first = first;
    } else {
      MA* prev = nullptr;
      MA* cur = g_first;
      while (cur && cur->chunk1 < first->chunk1) {
        prev = cur;
        cur = cur->next;
      }
      if (last->next) warn("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
      last->next = cur;
      if (prev)
        prev->next = first;
      else
        g_first = first;
      if (!cur) g_last = last;
    }
    return;
  }

  const bool by_subject_chunk = (g == 2 || g == 5);
  MA* n = first;
  MA* gh = g_first;
  MA* out_first = nullptr;
  MA* out_last = nullptr;
  while (n && gh) {
    bool take_n;
    if (by_subject_chunk)
      take_n = n->chunk2 < gh->chunk2 || (n->chunk2 == gh->chunk2 && criterion_key(S, n) > criterion_key(S, gh));
    else
      take_n = criterion_key(S, n) > criterion_key(S, gh);
    if (take_n) {
      MA* x = n;
      n = (x == last) ? nullptr : x->next;
      push(&out_first, &out_last, x);
    } else {
      MA* x = gh;
      gh = (x == g_last) ? nullptr : x->next;
      push(&out_first, &out_last, x);
    }
  }
  if (n) {
    // G ran out: the rest of N follows and N's last element becomes the last.
    out_last->next = n;
    g_last = last;
  } else {
    out_last->next = gh;  // N ran out: the rest of G follows, G's last stays last
  }
  g_last->next = nullptr;
  g_first = out_first;
}

}  // namespace dorv
