// The filter after regrouping (runs in the task of a strand): drops alignments at or below the
// task's threshold, traces the statistics of the others (align/trace_stats.h, into the task's
// FilterWork) and drops those under the minimal trinucleotide entropy (-e).
//
// filter_MA_list(f, in): filters the task's list f->ma_first .. in order, subject texts from the
//   inputs; the kept records keep their order.  With more than one stage thread in the settings
//   and a work space f->filter_pool, the records are first traced in parallel (each worker with its
//   own tables and trace workspace, common/parallel.h), then dropped or kept in list order; the
//   trace warnings are kept per record (MessageCapture) and written afterwards in list order, so
//   the result, the messages and the counters are those of the one-thread pass.  The helpers' CPU time counts as
//   post-processing.
// filter_record(S, min_score, w, x, query, subject, scratch): filter_MA with explicit tables;
//   scratch (or null) is what the caller keeps from record to record (FilterScratch).
// filter_MA(f, x, query, subject): the test of one record (true: drop it); texts start at the
//   record's query chunk (on its strand) and subject chunk.
// trinuc_entropy(counts): entropy in bits of 64 trinucleotide counts.
// trinuc_mutual_information(S, pair_counts): the experimental mutual-information value of a
//   64 x 64 table of pair counts, with the settings' trinucleotide pair probabilities.
// mutual_information_read(opt): whether anything the run writes depends on the records'
//   mutual-information values (the sort by it, -s x2, and the partial results files of --shard and
//   --partial, which carry them); when nothing does, the filter neither counts the pair table nor
//   sums it, and the records keep 0.
// mutual_information_terms(pairs): w ln w of every cell w > 0 of a 64 x 64 probability table (0
//   elsewhere), computed once per run so that the sums need not call log per cell.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "align/trace_engine.h"
#include "align/trace_stats.h"
#include "common/count_logs.h"
#include "common/feature.h"
#include "common/inputs.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv {

// What a filtering worker keeps from record to record: the entropy terms of the totals met
// (common/count_logs.h), and the pair cells that the mutual-information sum of its last record
// visited, which are the cells the trace marked in that record's tables.  The next record clears
// those cells from the list instead of walking the marks row by row, once the list is checked to be
// exactly the marked cells (any other tables get the walk).
struct FilterScratch {
  PLogPCache logs;
  uint16_t cells[64 * 64];
  std::size_t n_cells = 0;
};

// Work space of the parallel pass, owned by a strand's task and reused from chunk to chunk.
struct FilterPool {
  struct Worker {
    FilterWork tables{};
    TraceWorkspace trace;
    std::string messages;  // the messages of the worker's records, one after the other
    FilterScratch scratch;
  };
  struct Slot {
    int worker;
    bool drop;
    std::size_t msg_begin, msg_end;  // the record's messages in its worker's text
  };
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<MA*> records;
  std::vector<Slot> slots;
  FilterScratch scratch;  // that of the one-thread pass
};

void filter_MA_list(Feature* f, const Inputs& in);
bool filter_record(const Settings& S, int64_t min_score, FilterWork& w, MA* x, const Text& query, const Text& subject,
                   FilterScratch* scratch = nullptr);
bool filter_MA(Feature* f, MA* x, const Text& query, const Text& subject);
double trinuc_entropy(const int64_t counts[64]);
double trinuc_mutual_information(const Settings& S, const int64_t (*pair_counts)[64]);
bool mutual_information_read(const Options& opt);
std::vector<double> mutual_information_terms(const std::vector<double>& pairs);

}  // namespace dorv
