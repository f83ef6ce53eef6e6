// Filtering, sort keys, sorts and merges of alignment lists.
//
// filter_MA_list (worker): drops alignments at or below the threshold, traces the statistics of
//   the others and drops those under the minimal trinucleotide entropy (-e).
// sort_strand_MA (worker), merge_strands_MA / radix_sort_MA_groups / MergeSort_MALists (main thread),
//   in the places the run driver calls them; the global result list is g_run.result_first/last.
// criterion_key / group_key use g_opt.sort_criterion / g_opt.sort_group.
// merge_strands_MA hands the two work records' alignments to the merged list and leaves both
// records' lists empty.
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

void filter_MA_list(Feature* f, const uint8_t* query_text, const uint8_t* second_text,
                    const int64_t* chunkstart2);
bool filter_MA(Feature* f, MA* x, const uint8_t* query_text, const uint8_t* subject_chunk_text);
double trinuc_entropy(const int64_t counts[64]);
double trinuc_mutual_information(int64_t** pair_counts);
// Computes g_run.trinuc_pair_terms from g_run.trinuc_pairs (once per run, after that table is
// made); the mutual-information sums then read w ln w from it instead of calling log per cell.
void prepare_mutual_information_terms();
int64_t criterion_key(const MA* x);
int64_t group_key(const MA* x);
void radix_sort_MA(MA** first, MA** last, int64_t bit);
void radix_sort_MA_groups(MA** first, MA** last, int64_t bit);
void sort_strand_MA(Feature* f);
void merge_strands_MA(Feature* forward, Feature* reverse, MA** first, MA** last);
void MergeSort_MALists(MA* first, MA* last);

}  // namespace dorv
