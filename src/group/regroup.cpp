// Regrouping passes: windows of growing size sweep each block of alignments of one subject chunk;
// alignments entering the window are linked to their producers, alignments leaving it are joined
// with their best customer when each is the other's best partner.
#include "group/regroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/parallel.h"

#include "common/messages.h"
#include "common/settings.h"
#include "group/avl_tree.h"
#include "group/diag_entries.h"
#include "group/junction.h"
#include "group/link_neighbours.h"
#include "group/ma_queue.h"
#include "group/ma_table.h"
#include "group/node_pool.h"
#include "hits/records_ops.h"

namespace dorv {

namespace {

// Elements of a table, copied so that the table may change while they are handled.
struct Slots {
  int64_t count = 0;
  list_MA* elements[4] = {};
};

Slots copy_slots(const table_MA* t, int64_t from) {
  Slots s;
  if (!t) return s;
  for (int64_t i = from; i < t->count; ++i) s.elements[s.count++] = t->elements[i];
  return s;
}

// Joins R (diagonal-entry element r, taken from l's customer table) into L (element l, already out
// of the tree and the window queue).  The junction of the two chains has been applied.
void join(MA* L, MA* R, list_MA* l, list_MA* r, Feature* f) {
  ++f->counts.nb_align_linked;
  list_MA* rp = tree_q_delete(&f->group->diag_tree, R);
  if (!rp) rp = r;  // R is no longer in the tree: its element from l's table stands in
  list_MA* rq = rp->link ? rp->link : queue_extract_MA(&f->group->ma_queue, R);
  if (rq) {
    if (rp->link) queue_unlink(&f->group->ma_queue, rq);
    if (rq->customer) warn("window_deleter : list_MA_pac->customer is not empty");
    if (rq->producer) warn("window_deleter : list_MA_pac->customer is not empty");
    element_free(rq);
    rp->link = nullptr;
  }
  R->tuples = nullptr;

  L->score = join_value(f->settings->scoring, L, R);
  L->right1 = R->right1;
  L->right2 = R->right2;

  const Slots l_customers = copy_slots(l->customer, 1);
  for (int64_t i = 0; i < l_customers.count; ++i) table_MA_delete(l_customers.elements[i]->producer, l);
  const Slots r_producers = copy_slots(rp->producer, 1);
  for (int64_t i = 0; i < r_producers.count; ++i) table_MA_delete(r_producers.elements[i]->customer, rp);
  table_MA_free(l->customer);
  l->customer = nullptr;
  table_MA_free(rp->producer);
  rp->producer = nullptr;

  diag_entry* at = nullptr;
  list_MA* m = enter_window(L, f, last_tuple_of(L), &at);
  table_MA_free(m->customer);
  table_MA_free(m->producer);
  m->customer = rp->customer;
  rp->customer = nullptr;
  m->producer = l->producer;
  l->producer = nullptr;

  const Slots customers = copy_slots(m->customer, 0);
  for (int64_t i = 0; i < customers.count; ++i) {
    list_MA* k = customers.elements[i];
    if (!k->producer) continue;  // an element whose producer table was released above
    table_MA_delete(k->producer, rp);
    table_MA_insert(k->producer, m, L->score, k);
  }

  link_MA_neighbours(m, f, at);
  element_free(l);
  if (rp != l) element_free(rp);
}

}  // namespace

list_MA* enter_window(MA* ma, Feature* f) { return enter_window(ma, f, last_tuple_of(ma)); }

list_MA* enter_window(MA* ma, Feature* f, Tuple* last) {
  diag_entry* at = nullptr;
  return enter_window(ma, f, last, &at);
}

list_MA* enter_window(MA* ma, Feature* f, Tuple* last, diag_entry** at) {
  return enter_window(ma, f, chain_tail(last), at);
}

list_MA* enter_window(MA* ma, Feature* f, const ChainTail& tail, diag_entry** at) {
  list_MA* q = queue_push_and_sort_MA(&f->group->ma_queue, ma, nullptr);
  const int64_t key = ma->right1 - ma->right2;
  diag_entry* n = nullptr;
  diag_entry* entry = avl_probe_nearest(&f->group->diag_tree, key, &n);
  *at = entry;
  if (entry->first) {
    ma_queue_t eq{entry->first, entry->last};
    list_MA* e = queue_push_and_sort_MA(&eq, ma, q);
    entry->first = eq.first;
    entry->last = eq.last;
    add_tables(e, tail, "l->customer", "l->producer", "\"main_regroup\"");
    return e;
  }
  return new_data(entry, n, q, tail);
}

void window_deleter(int64_t a, Feature* f) {
  while (f->group->ma_queue.first && f->group->ma_queue.first->ma->right2 < a) {
    MA* L = f->group->ma_queue.first->ma;
    list_MA* l = tree_q_delete(&f->group->diag_tree, L);
    element_free(queue_pop_MA(&f->group->ma_queue));
    if (!l) {
      warn("window_deleter : missing list_MA_left in T ");
      continue;
    }
    l->link = nullptr;
    for (;;) {
      if (!l->customer || l->customer->count == 0) {
        element_free(l);
        break;
      }
      list_MA* r = l->customer->elements[0];
      MA* R = r->ma;
      if (r == l) {  // a link of L to itself can come with inherited tables: drop it
        table_MA_purge(l->customer, l);
        table_MA_purge(l->producer, l);
        continue;
      }
      if (!r->producer || r->producer->count == 0 || r->producer->elements[0] != l) {
        const Slots customers = copy_slots(l->customer, 0);
        for (int64_t i = 0; i < customers.count; ++i) table_MA_delete(customers.elements[i]->producer, l);
        element_free(l);
        break;
      }
      Tuple* u = nullptr;
      Tuple* t = nullptr;
      if (!find_junction(L, R, &u, &t)) {
        table_MA_delete(l->customer, r);
        table_MA_delete(r->producer, l);
        continue;
      }
      apply_junction(L, R, u, t);
      join(L, R, l, r, f);
      break;
    }
  }
}

namespace {

// The block starting at `first` (its records while their chunk2 is first's), in list order.
void block_records(MA* first, std::vector<MA*>& records) {
  records.clear();
  const int64_t k = first->chunk2;
  for (MA* x = first; x && x->chunk2 == k; x = x->next) records.push_back(x);
}

// One pass of main_regroup over the block whose records are `records` (in list order, the list
// itself linking them); on return `records` holds the block's records that remain.
MA* regroup_pass(MA* prev, MA** first, Feature* f, std::vector<MA*>& records) {
  std::memset(&f->group->diag_tree, 0, sizeof(f->group->diag_tree));
  queue_reset_indexed(&f->group->ma_queue);
  f->group->window_left = 0;
  int64_t window_left = 0;  // full-width copy of the Feature's 32-bit edge
  MA* const block_first = *first;
  const std::size_t n = records.size();
  MA* const after = records.back()->next;  // the first record after the block

  // No record's chain changes before it enters the window (only records in the window are joined),
  // so the last tuples of a segment of records can be found at once before they enter.  The records
  // of the next segment are asked for meanwhile.
  constexpr std::size_t kSegment = 64;
  std::vector<ChainTail>& tails = f->group->last_tuples;
  tails.resize(std::min(n, kSegment));
  for (std::size_t from = 0; from < n; from += kSegment) {
    const std::size_t to = std::min(n, from + kSegment);
    for (std::size_t j = to; j < std::min(n, to + kSegment); ++j) prefetch_record(records[j]);
    chain_tails_of(records.data() + from, to - from, tails.data());
    for (std::size_t i = from; i < to; ++i) {
      MA* x = records[i];
      diag_entry* at = nullptr;
      list_MA* e = enter_window(x, f, tails[i - from], &at);
      link_MA_neighbours(e, f, at);
      const int64_t edge = x->left2 - f->group->window_size;
      if (window_left < edge) {
        window_left = edge;
        f->group->window_left = static_cast<int32_t>(edge);
        window_deleter(window_left, f);
      }
      ++f->counts.nb_align_postpros;
    }
  }
  const int64_t n2 = f->settings->subject_size;
  f->group->window_left = static_cast<int32_t>(n2);
  window_deleter(n2, f);
  clear_tree(f);

  // The absorbed records (without tuples) leave the list; each record's successor is the next one
  // of `records`, or `after` for the last.
  MA* before = prev;
  MA* new_first = nullptr;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    MA* x = records[i];
    MA* next = i + 1 < n ? records[i + 1] : after;
    if (!x->tuples) {
      if (x == block_first) warn("main_regroup() : prev_MA undefined");
      if (before)
        before->next = next;
      else
        f->ma_first = next;
      FreeMA(x);
    } else {
      f->ma_last = x;
      if (!new_first) new_first = x;
      before = x;
      records[kept++] = x;
    }
  }
  records.resize(kept);
  *first = new_first;
  return after;
}

}  // namespace

MA* main_regroup(MA* prev, MA** first, Feature* f) {
  std::vector<MA*>& records = f->group->block;
  block_records(*first, records);
  return regroup_pass(prev, first, f, records);
}

namespace {

// Empties the calling thread's lists of recycled regrouping records (group/node_pool.h).
void node_pools_release() {
  node_pool<list_MA>().release();
  node_pool<table_MA>().release();
  node_pool<avl_node>().release();
}

// The passes of growing window size over every block of f's list, one block after the other.
void regroup_in_order(Feature* f) {
  const double coef = f->settings->opt.window_coef;
  MA* prev = nullptr;
  MA* first = f->ma_first;
  while (first) {
    MA* next = nullptr;
    int64_t ws = f->settings->opt.window_min;
    // The block's records, found once: a pass only takes records out of the list.
    std::vector<MA*>& records = f->group->block;
    block_records(first, records);
    for (;;) {
      f->group->window_size = static_cast<int32_t>(ws);
      next = regroup_pass(prev, &first, f, records);
      if (!first) break;  // defensive: a block always keeps the record that absorbed the others
      const double grown = std::trunc(static_cast<double>(ws) * coef) + 1.0;
      if (grown > static_cast<double>(f->settings->opt.window_max)) break;
      ws = static_cast<int64_t>(grown);
    }
    if (first) prev = f->ma_last;
    first = next;
  }
  node_pools_release();
}

// The blocks of f's list regrouped at once: each block is cut out as a list of its own and
// regrouped in order in a record of its own (the task's settings, a worker's work space, counters
// from zero, its messages kept); the blocks are then joined again in list order, their counters
// added and their messages written in that order.  False (nothing done) when a work space cannot
// be had.
bool regroup_blocks(Feature* f, GroupPool& pool, int64_t threads) {
  std::vector<MA*>& starts = pool.blocks;
  starts.clear();
  for (MA* x = f->ma_first; x; x = x->next)
    if (x == f->ma_first || x->chunk2 != starts.back()->chunk2) starts.push_back(x);
  const int64_t n = static_cast<int64_t>(starts.size());
  if (n < 2) return false;
  const int64_t workers = std::min(threads, n);
  try {
    while (static_cast<int64_t>(pool.workers.size()) < workers) pool.workers.push_back(std::make_unique<GroupWork>());
    pool.parts.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int64_t i = 0; i < n; ++i) {
    GroupPool::Part& p = pool.parts[static_cast<std::size_t>(i)];
    p.first = starts[static_cast<std::size_t>(i)];
    p.last = nullptr;
    p.counts = TaskCounters();
    p.messages.clear();
  }
  for (int64_t i = 0; i + 1 < n; ++i) {  // cut the list between blocks
    MA* x = starts[static_cast<std::size_t>(i)];
    while (x->next != starts[static_cast<std::size_t>(i + 1)]) x = x->next;
    x->next = nullptr;
  }
  f->counts.cpu_postproc += parallel_for(n, workers, [&](int64_t i, int worker) {
    GroupPool::Part& p = pool.parts[static_cast<std::size_t>(i)];
    Feature sub = *f;
    sub.group = pool.workers[static_cast<std::size_t>(worker)].get();
    sub.counts = TaskCounters();
    sub.ma_first = p.first;
    sub.ma_last = nullptr;
    const MessageCapture capture(p.messages);
    regroup_in_order(&sub);
    p.first = sub.ma_first;
    p.last = sub.ma_first ? sub.ma_last : nullptr;
    p.counts = sub.counts;
  });
  f->ma_first = f->ma_last = nullptr;
  for (GroupPool::Part& p : pool.parts) {
    f->counts += p.counts;
    if (!p.messages.empty()) message("%s", p.messages.c_str());
    if (!p.first) continue;
    if (f->ma_last)
      f->ma_last->next = p.first;
    else
      f->ma_first = p.first;
    f->ma_last = p.last;
  }
  return true;
}

}  // namespace

void regroup_windows(Feature* f) {
  if (f->ma_last) f->ma_last->next = nullptr;
  const double coef = f->settings->opt.window_coef;
  if (coef > 1.0 && f->settings->opt.window_min <= f->settings->opt.window_max) {
    const int64_t threads = f->settings->filter_threads;
    if (!(threads > 1 && f->group_pool && regroup_blocks(f, *f->group_pool, threads))) regroup_in_order(f);
  }
  if (f->ma_last) f->ma_last->next = nullptr;
}

}  // namespace dorv
