// Ranked link tables (table_MA): up to 4 links (value, diagonal-entry element) in slots 0..count-1,
// values non-increasing, slot 0 the best link.
//
//   table_MA_new(var, func)           allocates a cleared table (var/func name it in the allocation
//                                     error message).
//   table_MA_init(t)                  count 0, values 0, elements null.
//   table_MA_insert(t, e, v, owner)   1 if accepted, 0 if refused (full and slot 3 >= v).  A full table
//                                     evicts slot 3; the eviction is mirrored on the evicted element's
//                                     opposite table (owner removed from it).  owner owns t.
//   table_MA_delete(t, e)             removes the first link to e; warns when e is absent.  A null t
//                                     (a table already released) is left alone silently.
//   table_MA_purge(t, e)              removes every link to e, silently.
//   table_MA_free(t)                  releases t (null allowed).
// Every slot write and removal keeps the held element's refs list exact (list_MA), so that an element
// can be purged from all tables that hold it before it is freed, and a freed table leaves no trace.
#pragma once
#include <cstdint>

#include "group/group_types.h"

namespace dorv {

table_MA* table_MA_new(const char* var, const char* func);
void table_MA_init(table_MA* table);
int table_MA_insert(table_MA* table, list_MA* e, int64_t value, list_MA* owner);
void table_MA_delete(table_MA* table, list_MA* e);
void table_MA_purge(table_MA* table, list_MA* e);
void table_MA_free(table_MA* table);

// Removes e from every table that still holds it (silently) and releases its refs list.
void element_forget(list_MA* e);

}  // namespace dorv
