// The run report on standard error: parameter block, then statistics block.
#include "driver/report.h"

#include <cstdio>

#include "common/feature.h"
#include "driver/run_state.h"

namespace dorv {

namespace {

// Adds the frequencies at indices 1 and 2 and scales the sum to percent: 0.20 and 0.21 give 41.
// Row 0 is used for the first file, row 1 for the second.
double gc_percent(int row) { return (g_run.base_freq[row][1] + g_run.base_freq[row][2]) * 100; }

// The casts to long match %ld on platforms where int64_t is another type. The total is computed
// here and not stored anywhere.
void counter_line(const char* label, int64_t f, int64_t r) {
  std::fprintf(stderr, "  %s =   f:%9ld   r:%9ld   total:%9ld \n", label, static_cast<long>(f), static_cast<long>(r),
               static_cast<long>(f + r));
}

// Takes microseconds; the cast comes before the division so that fractions survive: 1500000 gives
// 1.5.
double seconds(int64_t us) { return static_cast<double>(us) / 1000000; }

void time_line(const char* label, int64_t f, int64_t r, double all) {
  const double fs = seconds(f), rs = seconds(r);
  // The small term avoids dividing zero by zero when no time was recorded. The cast truncates, so
  // 1.5 s out of 3 s gives 49.99998 and prints 49%.
  const long percent = static_cast<long>((fs + rs) / (all + 0.000001) * 100);
  std::fprintf(stderr, "  %s cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", label, fs, rs, fs + rs,
               percent);
}

// Prints one pair of counter sets side by side, f and r, with their sums. The single-hit test and
// extension lines appear only under hit criterion 1, which also changes the label of the chain
// time.
void strand_section(const Settings& S, const TaskCounters* f, const TaskCounters* r) {
  std::fprintf(stderr, "  ----\n");
  counter_line("# keys removed    ", f->nb_keys_removed, r->nb_keys_removed);
  std::fprintf(stderr, "  -\n");
  counter_line("# single hit      ", f->nb_single_hits, r->nb_single_hits);
  if (S.opt.hit_criterion == 1) {
    counter_line("# single hit tests", f->nb_single_hit_tests, r->nb_single_hit_tests);
    counter_line("# single hit ext.s", f->nb_single_hit_exts, r->nb_single_hit_exts);
  }
  counter_line("# chains built    ", f->nb_chains_built, r->nb_chains_built);
  counter_line("# align. tested   ", f->nb_align_tested, r->nb_align_tested);
  counter_line("# align. detected ", f->nb_align_detected, r->nb_align_detected);
  std::fprintf(stderr, "  -\n");
  counter_line("# grouping tests  ", f->nb_grouping_tests, r->nb_grouping_tests);
  counter_line("# align. linked   ", f->nb_align_linked, r->nb_align_linked);
  counter_line("# align. postpros ", f->nb_align_postpros, r->nb_align_postpros);
  std::fprintf(stderr, "  ----\n");
  // The sum of the eight times of this pair is the base of the percentages below, so they are
  // shares of this section and not of the whole run. Being truncated, they may add up to less than
  // 100.
  const double all = seconds(f->cpu_preproc) + seconds(r->cpu_preproc) + seconds(f->cpu_chain) + seconds(r->cpu_chain) +
                     seconds(f->cpu_align) + seconds(r->cpu_align) + seconds(f->cpu_postproc) +
                     seconds(r->cpu_postproc);
  time_line("pre-proc.", f->cpu_preproc, r->cpu_preproc, all);
  time_line(S.opt.hit_criterion == 1 ? "ch./hit. " : "chain.   ", f->cpu_chain, r->cpu_chain, all);
  time_line("align.   ", f->cpu_align, r->cpu_align, all);
  time_line("post-pro.", f->cpu_postproc, r->cpu_postproc, all);
}

}  // namespace

// File names and sizes come from g_run.inputs, while the parameters come from the settings passed
// in.
void report_parameters(const Settings& S) {
  FILE* e = stderr;
  const Inputs& in = g_run.inputs;
  const SequenceData& s1 = in.seq1;
  const SequenceData& s2 = in.seq2;
  std::fprintf(e, "\n");
  std::fprintf(e, "-------------------------------------------------------------------------------\n");
  std::fprintf(e, in.nb_files == 2 ? "  first DNA file : " : "  DNA file : ");
  const int64_t k = S.opt.selected_chunk;
  if (k >= 1) {
    // Chunks are numbered from 1 on the command line, so chunk 1 is chunksize[0]. The selected
    // number must already lie within the chunk count, as it is used as an index here.
    std::fprintf(e, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n", in.file_name[0].c_str(),
                 static_cast<long>(s1.nbchunks), static_cast<long>(k), static_cast<long>(s1.chunksize[k - 1]),
                 gc_percent(0));
  } else {
    std::fprintf(e, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n", in.file_name[0].c_str(),
                 static_cast<long>(s1.nbchunks), static_cast<long>(s1.size), gc_percent(0));
  }
  if (in.nb_files == 2) {
    std::fprintf(e, "  second DNA file : ");
    std::fprintf(e, "\"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n", in.file_name[1].c_str(),
                 static_cast<long>(s2.nbchunks), static_cast<long>(s2.size), gc_percent(1));
  }
  std::fprintf(e, "* Parameters\n");
  const Seeds& sd = S.opt.seeds;
  for (int64_t i = 0; i < sd.nb; ++i)
    std::fprintf(e, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", static_cast<long>(i),
                 sd.pattern[i].c_str(), static_cast<long>(sd.weight[i]), static_cast<long>(sd.span[i]));
  // These four costs are the option fields, whereas the rows printed next come from the scoring
  // matrix in the settings.
  std::fprintf(e, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
               static_cast<long>(S.opt.cost_match), static_cast<long>(S.opt.cost_transversion),
               static_cast<long>(S.opt.cost_transition), static_cast<long>(S.opt.cost_other));
  for (int x = 0; x < 4; ++x) {
    std::fprintf(e, "\t");
    // Every cell but the first of a row is preceded by a comma: cells 1, -3, -2, -3 print as "
    // 1,-3,-2,-3". Only the upper left 4 x 4 corner of the matrix is shown.
    for (int y = 0; y < 4; ++y) std::fprintf(e, y ? ",%2ld" : "%2ld", static_cast<long>(S.scoring.matrix[x][y]));
    std::fprintf(e, "\n");
  }
  std::fprintf(e, "  gap costs (open,extend) = %ld,%ld\n", static_cast<long>(S.scoring.gap_open),
               static_cast<long>(S.scoring.gap_ext));
  std::fprintf(e, "  x-drop cost = %ld\n", static_cast<long>(S.opt.xdrop));
  std::fprintf(e, "  mutation rate = %ld%%\n", static_cast<long>(S.opt.mutation));
  std::fprintf(e, "  indels rate = %ld%%\n", static_cast<long>(S.opt.indel));
  std::fprintf(e, "  tolerance  = %ld%%\n", static_cast<long>(S.opt.alpha));
}

// Reads the run-wide totals without any lock, so the tasks that add to them must have ended.
void report_statistics(const Settings& S) {
  FILE* e = stderr;
  std::fprintf(e, "* Statistical parameters\n");
  std::fprintf(e, "  lambda = %g\n", S.lambda);
  std::fprintf(e, "  K      = %g\n", S.K);
  std::fprintf(e, "  rho    = %ld\n", static_cast<long>(S.rho));
  std::fprintf(e, "  delta  = %ld\n", static_cast<long>(S.scoring.delta));
  strand_section(S, &g_run.totals[0], &g_run.totals[1]);
  // The second pair of totals is printed only when no single chunk was selected, that is when -S
  // is 0.
  if (S.opt.selected_chunk == 0) strand_section(S, &g_run.totals[2], &g_run.totals[3]);
  std::fprintf(e, "     real-time spent = %ds\n", static_cast<int>(g_run.start_time));
}

}  // namespace dorv
