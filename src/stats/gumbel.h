// Karlin-Altschul parameters, score threshold, E-values and bit scores.
// Tables are row tables (common/table.h) of doubles.  computeLambda/computeK read the A/C/G/T block
// of the substitution matrix m given (row = first-file letter, column = second-file letter).
#pragma once
#include <cstdint>

namespace dorv {

double** computeBaseFrequencies(int64_t counts[8]);  // first file A,C,G,T then second file A,C,G,T
double** computePairProbabilities(double** freq);    // 4 x 4, p[a][b] = f1[a] * f2[b]
double computeLambda(int64_t* const* m, double** pair_prob);
double computeK(int64_t* const* m, double** pair_prob, double lambda);
int64_t computeScoreThreshold(int64_t m, int64_t n, double K, double lambda, double evalue);
double computeEValue(int64_t m, int64_t n, int64_t score, double K, double lambda);
double computeBitScore(int64_t score, double K, double lambda);

}  // namespace dorv
