// Record pool: cheap allocation of the small fixed-size records (tuples, tuple lists, alignment
// records) that the search makes and frees by the million.
//
// pool_take<T>(var, func) returns uninitialised storage for one T (allocation failure ends the run
// with the message naming var and func); pool_give<T>(p) returns it.  Each thread keeps its own
// free list, so any thread may free a record that another one made; when a thread ends, or when its
// free list grows past four batches, its free records (a batch of them) go to a shared reserve
// (the only locked step) that threads draw from in batches before they carve a new block.
// Storage is carved from blocks that live until the process ends.
//
// Under AddressSanitizer every record is a separate heap block freed at once, so a use after free
// of a record is reported.
#pragma once
#include <cstddef>

namespace dorv {

void* pool_take_bytes(std::size_t slot, std::size_t bytes, const char* var, const char* func);
void pool_give_bytes(std::size_t slot, void* p);

// Slot numbers: one pool per record type.
inline constexpr std::size_t kPoolTuple = 0;
inline constexpr std::size_t kPoolTupleList = 1;
inline constexpr std::size_t kPoolMA = 2;
inline constexpr std::size_t kNbPools = 3;

}  // namespace dorv
