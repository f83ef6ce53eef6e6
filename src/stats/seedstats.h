// rho, delta and the trinucleotide pair table.
#pragma once
#include <cstdint>
#include <vector>

namespace dorv {

int64_t waiting_time_distrib_2(int64_t k, double p, double alpha);
double* randomwalk_probability_of_pos3(int64_t n, double q);  // 2n + 1 doubles, caller frees (std::free)
int64_t compute_delta(int64_t rho, double q, double alpha);
// 64 x 64 trinucleotide pair probabilities, row by row (row = first-file trinucleotide).
std::vector<double> computeWordMutationProbabilities(const int64_t counts1[64], const int64_t counts2[64]);

}  // namespace dorv
