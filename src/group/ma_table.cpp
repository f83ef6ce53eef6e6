/*
 * Keeps small ranked link tables and, in each linked element, the list of table slots that hold
 * it. Insertions and removals update both sides together, so an element can be purged from its
 * tables without searching for them. Freeing a table writes to the elements it holds, so these
 * must still be alive then.
 */
#include "group/ma_table.h"

#include <cstdlib>

#include "common/messages.h"
#include "group/node_pool.h"

namespace dorv {

namespace {

constexpr int32_t kSmallRefs = 8;

table_MA** ref_slots(list_MA* e) { return e->refs ? e->refs : e->refs_small; }

void ref_add(list_MA* e, table_MA* t) {
  // The first growth goes from the 8 inline slots to 16 on the heap, where realloc of null
  // allocates; only then must the inline entries be copied. The list stays on the heap even if it
  // shrinks.
  if (e->nrefs == (e->refs ? e->refs_cap : kSmallRefs)) {
    const int32_t cap = e->nrefs * 2;
    table_MA** grown = static_cast<table_MA**>(std::realloc(e->refs, sizeof(table_MA*) * static_cast<size_t>(cap)));
    if (!grown) alloc_error("refs", "\"table_MA_insert\"");
    if (!e->refs)
      for (int32_t i = 0; i < e->nrefs; ++i) grown[i] = e->refs_small[i];
    e->refs = grown;
    e->refs_cap = cap;
  }
  ref_slots(e)[e->nrefs++] = t;
}

// Drops a single reference, matching one vacated slot; the last entry fills the hole, so the order
// of refs means nothing.
void ref_remove(list_MA* e, table_MA* t) {
  table_MA** slots = ref_slots(e);
  for (int32_t i = e->nrefs - 1; i >= 0; --i) {
    if (slots[i] == t) {
      slots[i] = slots[--e->nrefs];
      return;
    }
  }
}

// Removes the pair in slot i, moving the later pairs one slot forward.
void remove_slot(table_MA* t, int64_t i) {
  // Must come before the shift, which overwrites elements[i].
  ref_remove(t->elements[i], t);
  for (int64_t j = i + 1; j < t->count; ++j) {
    t->values[j - 1] = t->values[j];
    t->elements[j - 1] = t->elements[j];
  }
  --t->count;
  t->values[t->count] = 0;
  t->elements[t->count] = nullptr;
}

}  // namespace

table_MA* table_MA_new(const char* var, const char* func) {
  table_MA* t = node_take<table_MA>(var, func);
  table_MA_init(t);
  return t;
}

void table_MA_init(table_MA* table) {
  table->count = 0;
  for (int i = 0; i < 4; ++i) {
    table->values[i] = 0;
    table->elements[i] = nullptr;
  }
}

int table_MA_insert(table_MA* table, list_MA* e, int64_t value, list_MA* owner) {
  int64_t i;
  if (table->count < 4) {
    i = table->count++;
    table->values[i] = value;
    table->elements[i] = e;
    ref_add(e, table);
    if (i == 0) return 1;
  } else {
    if (table->values[3] >= value) return 0;
    list_MA* w = table->elements[3];
    ref_remove(w, table);
    table->values[3] = value;
    table->elements[3] = e;
    ref_add(e, table);
    // The link was recorded from both ends, so evicting w here also takes owner out of w's
    // opposite table.
    if (table == owner->producer)
      table_MA_delete(w->customer, owner);
    else if (table == owner->customer)
      table_MA_delete(w->producer, owner);
    else
      warn("table_MA_insert() : missing l in concurrent list");
    i = 3;
  }
  // The new pair climbs past strictly smaller values only, so older links win ties: 80 put into
  // 90, 70, 70, 40 replaces 40 and gives 90, 80, 70, 70.
  while (i > 0 && table->values[i - 1] < table->values[i]) {
    const int64_t v = table->values[i - 1];
    list_MA* x = table->elements[i - 1];
    table->values[i - 1] = table->values[i];
    table->elements[i - 1] = table->elements[i];
    table->values[i] = v;
    table->elements[i] = x;
    --i;
  }
  return 1;
}

void table_MA_delete(table_MA* table, list_MA* e) {
  if (!table) return;
  for (int64_t i = 0; i < table->count; ++i) {
    if (table->elements[i] == e) {
      remove_slot(table, i);
      return;
    }
  }
  warn("table_MA_delete() element not found");
}

void table_MA_purge(table_MA* table, list_MA* e) {
  if (!table) return;
  // Going backwards, the pairs shifted into slot i have already been checked.
  for (int64_t i = table->count - 1; i >= 0; --i)
    if (table->elements[i] == e) remove_slot(table, i);
}

void table_MA_free(table_MA* table) {
  if (!table) return;
  for (int64_t i = 0; i < table->count; ++i) ref_remove(table->elements[i], table);
  node_give(table);
}

// The loop ends because each listed table really holds e, so each purge shortens refs. The last
// entry is read afresh each time, as removals reorder the list.
void element_forget(list_MA* e) {
  while (e->nrefs > 0) table_MA_purge(ref_slots(e)[e->nrefs - 1], e);
  std::free(e->refs);
  e->refs = nullptr;
  e->refs_cap = 0;
}

}  // namespace dorv
