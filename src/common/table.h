// Row tables: one allocation of R row references followed by R x S cells of 8 bytes in row order,
// row i referring to cells i*S .. i*S + S - 1.  Cells are not initialised.  The same layout serves
// 64-bit integer and double cells.  Release a table with std::free on the returned pointer, or
// own it as a RowTable.  FreeDeleter owns any block that comes from malloc.
// Allocation failure ends the run with  * Allocation Error :"itable", function "int_directtable()".
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace dorv {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class Cell>
using RowTable = std::unique_ptr<Cell*[], FreeDeleter>;

int64_t** int_directtable(int64_t rows, int64_t cols);
double** double_directtable(int64_t rows, int64_t cols);

}  // namespace dorv
