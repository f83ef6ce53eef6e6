#include "common/table.h"

#include <cstdlib>

#include "common/messages.h"

namespace dorv {

int64_t** int_directtable(int64_t rows, int64_t cols) {
  if (rows < 0 || cols < 0) alloc_error("itable", "int_directtable");
  unsigned __int128 bytes = static_cast<unsigned __int128>(rows) * 8u +
                            static_cast<unsigned __int128>(rows) * static_cast<unsigned __int128>(cols) * 8u;
  if (bytes > static_cast<unsigned __int128>(SIZE_MAX / 2)) alloc_error("itable", "int_directtable");
  auto** t = static_cast<int64_t**>(std::malloc(bytes ? static_cast<std::size_t>(bytes) : 1));
  if (!t) alloc_error("itable", "int_directtable");
  auto* cells = reinterpret_cast<int64_t*>(t + rows);
  for (int64_t i = 0; i < rows; ++i) t[i] = cells + i * cols;
  return t;
}

double** double_directtable(int64_t rows, int64_t cols) {
  if (rows < 0 || cols < 0) alloc_error("itable", "int_directtable");
  unsigned __int128 bytes = static_cast<unsigned __int128>(rows) * 8u +
                            static_cast<unsigned __int128>(rows) * static_cast<unsigned __int128>(cols) * 8u;
  if (bytes > static_cast<unsigned __int128>(SIZE_MAX / 2)) alloc_error("itable", "int_directtable");
  auto** t = static_cast<double**>(std::malloc(bytes ? static_cast<std::size_t>(bytes) : 1));
  if (!t) alloc_error("itable", "int_directtable");
  auto* cells = reinterpret_cast<double*>(t + rows);
  for (int64_t i = 0; i < rows; ++i) t[i] = cells + i * cols;
  return t;
}

}  // namespace dorv
