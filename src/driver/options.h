// Command-line options: the parser, the matrix fills, the usage screen and the option errors.
#pragma once
#include <cstdint>

namespace dorv {

void parse_option(int argc, char** argv, int* index);  // argv[*index] begins with '-'
void fill_matrix_from_costs();
void fill_matrix_from_16(const int64_t values[16]);
[[noreturn]] void usage();
[[noreturn]] void option_error(const char* first, const char* object, const char* last);

}  // namespace dorv
