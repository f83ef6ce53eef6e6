/*
 * Builds row tables of 64-bit integers or doubles through one template that checks the size, then
 * points every row into a single block.
 */
#include "common/table.h"

#include <cstdlib>

#include "common/messages.h"

namespace dorv {

namespace {

// One allocation: `rows` row references, then rows x cols cells of 8 bytes in row order.
template <typename Cell>
Cell** directtable(int64_t rows, int64_t cols) {
  static_assert(sizeof(Cell) == 8 && sizeof(Cell*) == 8, "row tables hold 8-byte cells");
  if (rows < 0 || cols < 0) alloc_error("itable", "int_directtable");
  // Widening before multiplying avoids 64-bit wraparound; 32 x 32 gives 256 + 8192 = 8448 bytes.
  unsigned __int128 bytes = static_cast<unsigned __int128>(rows) * 8u +
                            static_cast<unsigned __int128>(rows) * static_cast<unsigned __int128>(cols) * 8u;
  if (bytes > static_cast<unsigned __int128>(SIZE_MAX / 2)) alloc_error("itable", "int_directtable");
  // With zero rows malloc(0) may return null, which would look like a failure, so one byte is
  // requested.
  auto** t = static_cast<Cell**>(std::malloc(bytes ? static_cast<std::size_t>(bytes) : 1));
  if (!t) alloc_error("itable", "int_directtable");
  auto* cells = reinterpret_cast<Cell*>(t + rows);
  // With 32 columns, row 2 starts at cell 64.
  for (int64_t i = 0; i < rows; ++i) t[i] = cells + i * cols;
  return t;
}

}  // namespace

int64_t** int_directtable(int64_t rows, int64_t cols) { return directtable<int64_t>(rows, cols); }

double** double_directtable(int64_t rows, int64_t cols) { return directtable<double>(rows, cols); }

}  // namespace dorv
