// DiagSlots: where the scanner's diagonal tables keep a diagonal.
//
// A table of `cells` cells keeps diagonal d in slot d mod cells.  Tables sized to what a scan needs
// (DiagSlots::modular) compute the remainder by direct multiplication with a 64-bit reciprocal of
// the cell count, exact for every d in [0, 2^32) and every count in [1, 2^32); tables whose diagonals
// may reach 2^32 have a power of two of cells (DiagSlots::power_of_two) and the slot is d & (cells - 1).
// of(d) serves both; mod32(d) is the modular form alone (the caller knows the table is modular).
// A default DiagSlots has no cells.
#pragma once
#include <cstdint>

namespace dorv {

struct DiagSlots {
  uint64_t cells = 0;
  uint64_t magic = 0;  // ceil(2^64 / cells) for a modular table, 0 for a power of two

  static DiagSlots modular(uint64_t cells) { return DiagSlots{cells, ~uint64_t{0} / cells + 1}; }
  static DiagSlots power_of_two(uint64_t cells) { return DiagSlots{cells, 0}; }

  // d mod cells for d in [0, 2^32) (other d give some slot of the table).
  int64_t mod32(int64_t d) const {
    const uint64_t low = magic * static_cast<uint32_t>(d);
    return static_cast<int64_t>((static_cast<unsigned __int128>(low) * cells) >> 64);
  }
  int64_t of(int64_t d) const {
    return magic ? mod32(d) : static_cast<int64_t>(static_cast<uint64_t>(d) & (cells - 1));
  }
};

}  // namespace dorv
