// Command-line options: the parser, the matrix fills, the usage screen and the option errors.
//
// parse_option(argc, argv, &i): argv[i] begins with '-'.  Recognises the whole argument as one short
//   or long form (no abbreviations, no "=value"), reads its value from the following argument(s),
//   stores the setting in g_opt and leaves i on the last argument it consumed.  Returns only when the
//   option is valid; every error writes its message and the usage screen and ends with status 1.
// fill_matrix_from_costs(): g_run.matrix from the four costs of g_opt (U/u scored as T); raises
//   g_run.maxabs to the absolute value of every score written.
// fill_matrix_from_16(v): v is the 4 x 4 A/C/G/T matrix row by row; nucleotide cells (A C G T R Y in
//   either case, U/u as T) take v[row % 4][col % 4], every other cell the negative of g_run.maxabs at
//   the moment it is written (rows, then columns, in code order).
// The usage screen and the option errors are in driver/usage.h.
// read_* : the value readers (exposed for tests); on error they report through option_error with the
//   option as typed.
#pragma once
#include <cstdint>

#include "driver/usage.h"

namespace dorv {

void parse_option(int argc, char** argv, int* index);  // argv[*index] begins with '-'
void fill_matrix_from_costs();
void fill_matrix_from_16(const int64_t values[16]);

int64_t read_integer(const char* option, const char* arg, int64_t lo, int64_t hi);
double read_real(const char* option, const char* arg, double lo, double hi);

}  // namespace dorv
