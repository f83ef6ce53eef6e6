// The output writer: one record per alignment of the sorted result list, in the format chosen
// with -d, at most -O records, all through the result stream.
#include "output/writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "align/trace_cache.h"
#include "align/trace_engine.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "common/result_stream.h"
#include "hits/records_ops.h"
#include "output/display.h"
#include "output/psl.h"
#include "output/record_text.h"
#include "output/writer_values.h"
#include "stats/gumbel.h"

namespace dorv {

namespace {

// Everything a record line needs, derived once per record.
struct RecordValues {
  const char* qname;
  const char* sname;
  int64_t qsize;  // size of query chunk chunk1
  int64_t ssize;  // size of subject chunk chunk2
  int64_t qlen;   // right1 - left1
  int64_t slen;   // right2 - left2
  double evalue;
  double bits;
  int64_t mismatches;
  double identity;
  Text qtext;   // query chunk text on the record's strand
  Text stext;   // subject chunk text
  char fr;      // 'f' / 'r'
  char strand;  // '+' / '-'
};

RecordValues derive(const Settings& S, const Inputs& in, const MA* x) {
  RecordValues v;
  const SequenceData& s1 = in.seq1;
  const SequenceData& s2 = in.seq2;
  v.qname = s1.chunkname[x->chunk1].c_str();
  v.sname = s2.chunkname[x->chunk2].c_str();
  v.qsize = s1.chunksize[x->chunk1];
  v.ssize = s2.chunksize[x->chunk2];
  v.qlen = x->right1 - x->left1;
  v.slen = x->right2 - x->left2;
  const int64_t m = S.opt.selected_chunk >= 1 ? v.qsize : s1.size;
  v.evalue = computeEValue(m, s2.size, x->score, S.K, S.lambda);
  v.bits = computeBitScore(x->score, S.K, S.lambda);
  v.mismatches = x->transitions + x->transversions;
  const int64_t columns2 = v.qlen + v.slen + x->gaps;  // twice the number of columns
  v.identity = 100.0 - 200.0 * static_cast<double>(v.mismatches + x->gaps) / static_cast<double>(columns2);
  v.qtext = in.query_text(x->chunk1, x->reverse);
  v.stext = in.subject_text(x->chunk2);
  v.fr = x->reverse ? 'r' : 'f';
  v.strand = x->reverse ? '-' : '+';
  return v;
}

// Formats 0 and 1: positions, 1-based; the query shown descending on the reverse strand.
// "*(%ld-%ld)(%ld-%ld) Ev: %g s: %ld/%ld %c\n"
void write_positions(RecordText& t, const MA* x, const RecordValues& v) {
  t.str("*(");
  if (x->reverse)
    t.num(v.qsize - x->left1).chr('-').num(v.qsize + 1 - x->right1);
  else
    t.num(x->left1 + 1).chr('-').num(x->right1);
  t.str(")(").num(x->left2 + 1).chr('-').num(x->right2).chr(')');
  t.str(" Ev: ").general(v.evalue, 6).str(" s: ").num(v.qlen).chr('/').num(v.slen).chr(' ').chr(v.fr).chr('\n');
}

void write_positions(const MA* x, const RecordValues& v) {
  RecordText t;
  write_positions(t, x, v);
}

// "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", "* score = %ld : bitscore = %.2f\n" and
// "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n", then the
// display blocks.
void write_full(const Scoring& sc, const MA* x, const RecordValues& v) {
  {
    RecordText t;
    write_positions(t, x, v);
    t.str("* \"").str(v.qname).str("\" (").num(v.qsize).str(" bp) / \"").str(v.sname).str("\" (").num(v.ssize);
    t.str(" bp)\n");
    t.str("* score = ").num(x->score).str(" : bitscore = ").fixed(static_cast<double>(static_cast<float>(v.bits)), 2);
    t.chr('\n');
    const float triplet = static_cast<float>(triplet_probability(x->mutations));
    t.str("* mutations per triplet ").num(x->mutations[0]).str(", ").num(x->mutations[1]).str(", ");
    t.num(x->mutations[2]).str(" (").scientific(static_cast<double>(triplet), 2).str(") | ts : ");
    t.num(x->transitions).str(" tv : ").num(x->transversions).str(" | entropy : ");
    t.general(static_cast<double>(x->entropy), 6).str("\n\n");
  }
  display_alignment_SG_MA(sc, v.qtext, v.stext, x);
}

// "%s\t%s\t%3.2f\t%ld\t%ld\t%ld\t" and the four positions "%ld\t", then "%.2g\t%.3g\n".
void write_blast_tabular(const MA* x, const RecordValues& v) {
  RecordText t;
  t.str(v.qname).chr('\t').str(v.sname).chr('\t');
  t.fixed(v.identity, 2, 3).chr('\t');
  t.num((v.qlen + v.slen + x->gaps) / 2).chr('\t');
  t.num(v.mismatches).chr('\t').num(x->q_num_insert + x->t_num_insert).chr('\t');
  if (x->reverse)
    t.num(v.qsize + 1 - x->right1).chr('\t').num(v.qsize - x->left1).chr('\t').num(x->right2).chr('\t').num(x->left2 + 1);
  else
    t.num(x->left1 + 1).chr('\t').num(x->right1).chr('\t').num(x->left2 + 1).chr('\t').num(x->right2);
  t.chr('\t');
  t.general(v.evalue, 2).chr('\t').general(v.bits, 3).chr('\n');
}

// The four positions "%ld\t%ld\t%ld\t%ld", then "\t%ld\t%ld\t%c\t%2g\t%3g\n".
void write_light_tabular(const MA* x, const RecordValues& v) {
  RecordText t;
  if (x->reverse)
    t.num(v.qsize + 1 - x->right1).chr('\t').num(v.qsize - x->left1);
  else
    t.num(x->left1 + 1).chr('\t').num(x->right1);
  t.chr('\t').num(x->left2 + 1).chr('\t').num(x->right2);
  t.chr('\t').num(v.qlen).chr('\t').num(v.slen).chr('\t').chr(v.fr).chr('\t');
  t.general(v.bits, 6, 2).chr('\t').general(v.evalue, 6, 3).chr('\n');
}

// Query start and end of formats 4 and 5: 0-based, end exclusive, forward positions.
void forward_query_interval(const MA* x, const RecordValues& v, int64_t* start, int64_t* end) {
  if (x->reverse) {
    *start = v.qsize - x->right1;
    *end = v.qsize - x->left1;
  } else {
    *start = x->left1;
    *end = x->right1;
  }
}

void write_bed(const MA* x, const RecordValues& v) {
  int64_t qs, qe;
  forward_query_interval(x, v, &qs, &qe);
  // "%s\t%ld\t%ld\t%c\t%ld\t%ld\t%.3g\t%.2g\t%3.2f\n"
  RecordText t;
  t.str(v.qname).chr('\t').num(qs).chr('\t').num(qe).chr('\t').chr(v.strand).chr('\t');
  t.num(x->left2).chr('\t').num(x->right2).chr('\t');
  t.general(v.bits, 3).chr('\t').general(v.evalue, 2).chr('\t').fixed(v.identity, 2, 3).chr('\n');
}

void write_psl(const Scoring& sc, const MA* x, const RecordValues& v) {
  int64_t qs, qe;
  forward_query_interval(x, v, &qs, &qe);
  {
    // "%ld\t" for the eight counts, "%c\t" the strand, "%s\t%ld\t%ld\t%ld\t" for each text.
    RecordText t;
    t.num((v.qlen + v.slen - x->gaps) / 2 - x->transitions - x->transversions).chr('\t');
    t.num(v.mismatches).chr('\t');
    t.num(count_lowercase(v.qtext.data, x->left1, v.qlen)).chr('\t').num(count_N(v.qtext.data, x->left1, v.qlen));
    t.chr('\t').num(x->q_num_insert).chr('\t').num(x->q_base_insert).chr('\t');
    t.num(x->t_num_insert).chr('\t').num(x->t_base_insert).chr('\t');
    t.chr(v.strand).chr('\t');
    t.str(v.qname).chr('\t').num(v.qsize).chr('\t').num(qs).chr('\t').num(qe).chr('\t');
    t.str(v.sname).chr('\t').num(v.ssize).chr('\t').num(x->left2).chr('\t').num(x->right2).chr('\t');
  }
  // blockCount, blockSizes, qStarts and tStarts from one trace of the record.
  alignment_SG_PSL_columns(sc, v.qtext, v.stext, x);
  result_write("\n", 1);
}

void write_header(int64_t display) {
  switch (display) {
    case 2:
      result_printf(
          "# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, q. start, "
          "q. end, s. start, s. end, e-value, bit score\n");
      break;
    case 3:
      result_printf("# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n");
      break;
    case 4:
      result_printf("# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
      break;
    default:
      break;
  }
}

// Writes one record (after its track line in formats 4 and 5); previous_chunk is the query chunk of
// the record written before it (-1 for the first).
void write_record(const Settings& S, const Inputs& in, const MA* x, int64_t previous_chunk) {
  const int64_t display = S.opt.display;
  const RecordValues v = derive(S, in, x);
  if ((display == 4 || display == 5) && x->chunk1 != previous_chunk)
    RecordText().str("track name=\"").str(v.qname).str("\" description=\"empty\"\n");
  switch (display) {
    case 0:
      write_positions(x, v);
      break;
    case 1:
      write_full(S.scoring, x, v);
      break;
    case 2:
      write_blast_tabular(x, v);
      break;
    case 3:
      write_light_tabular(x, v);
      break;
    case 4:
      write_bed(x, v);
      break;
    case 5:
      write_psl(S.scoring, x, v);
      break;
    default:
      break;
  }
}

// A block of the parallel output holds at most this many records, and ends after the record that
// brings its aligned letters (query and subject lengths) to this many: the text prepared at once
// stays within some tens of megabytes whatever the number of records.
constexpr std::size_t kBlockRecords = 4096;
constexpr int64_t kBlockLetters = int64_t{1} << 22;

// The text of the records of a block is prepared in parallel, each worker into its own buffer (with
// its own trace workspace and message text), then written in record order through the result
// stream: for each record, its trace warnings (message()), then its text.
struct OutputWorker {
  std::string text;
  std::string messages;
  TraceWorkspace trace;
};

struct OutputSlot {
  const MA* x;
  int64_t previous_chunk;
  int worker;
  std::size_t text_begin, text_end, msg_begin, msg_end;
};

// Prepares the text of the block's records on the workers, each into its own buffer.
void prepare_block(const Settings& S, const Inputs& in, int64_t threads, std::vector<OutputSlot>& block,
                   std::vector<std::unique_ptr<OutputWorker>>& workers) {
  parallel_for(static_cast<int64_t>(block.size()), threads, [&](int64_t k, int worker) {
    OutputWorker& w = *workers[static_cast<std::size_t>(worker)];
    OutputSlot& slot = block[static_cast<std::size_t>(k)];
    slot.worker = worker;
    slot.text_begin = w.text.size();
    slot.msg_begin = w.messages.size();
    {
      const ResultTextBuffer into(w.text);
      const MessageCapture capture(w.messages);
      const TraceWorkspaceBinding bind(w.trace);
      write_record(S, in, slot.x, slot.previous_chunk);
    }
    slot.text_end = w.text.size();
    slot.msg_end = w.messages.size();
  });
}

// The one-thread loop from record x on (the i-th of the list; previous_chunk: the query chunk of the
// record before it, -1 for the first).
OutputCut output_serial(const Settings& S, const Inputs& in, const MA* x, int64_t i, int64_t previous_chunk) {
  for (; x && i < S.opt.nb_output; x = x->next, ++i) {
    prefetch_ahead(x);
    write_record(S, in, x, previous_chunk);
    previous_chunk = x->chunk1;
  }
  return OutputCut{i, x};
}

// Without the memory for a block's text (or for the workers) the records from that block on are
// written by the one-thread loop, which needs none: the bytes are the same.
OutputCut output_parallel(const Settings& S, const Inputs& in, const MA* first) {
  const int64_t threads = S.threads;
  std::vector<std::unique_ptr<OutputWorker>> workers;
  std::vector<OutputSlot> block;
  try {
    block.reserve(kBlockRecords);
  } catch (const std::bad_alloc&) {
    return output_serial(S, in, first, 0, -1);
  }
  int64_t previous_chunk = -1;
  int64_t i = 0;
  const MA* x = first;
  while (x && i < S.opt.nb_output) {
    block.clear();
    int64_t letters = 0;
    while (x && i < S.opt.nb_output && block.size() < kBlockRecords && letters < kBlockLetters) {
      prefetch_ahead(x);
      block.push_back(OutputSlot{x, previous_chunk, 0, 0, 0, 0, 0});
      letters += (x->right1 - x->left1) + (x->right2 - x->left2);
      previous_chunk = x->chunk1;
      x = x->next;
      ++i;
    }
    const int64_t n = static_cast<int64_t>(block.size());
    try {
      while (static_cast<int64_t>(workers.size()) < std::min(threads, n))
        workers.push_back(std::make_unique<OutputWorker>());
      for (auto& w : workers) {
        w->text.clear();
        w->messages.clear();
      }
      prepare_block(S, in, threads, block, workers);
    } catch (const std::bad_alloc&) {
      workers.clear();
      return output_serial(S, in, block.front().x, i - n, block.front().previous_chunk);
    }
    for (const OutputSlot& slot : block) {
      const OutputWorker& w = *workers[static_cast<std::size_t>(slot.worker)];
      if (slot.msg_end > slot.msg_begin)
        message("%.*s", static_cast<int>(slot.msg_end - slot.msg_begin), w.messages.data() + slot.msg_begin);
      result_write(w.text.data() + slot.text_begin, slot.text_end - slot.text_begin);
    }
  }
  return OutputCut{i, x};
}

}  // namespace

OutputCut output_MA_list(const Settings& S, const Inputs& in, const MA* first) {
  const int64_t display = S.opt.display;
  write_header(display);
  if (S.threads > 1 && trace_cache_wanted(display) && first && first->next && S.opt.nb_output > 1)
    return output_parallel(S, in, first);
  return output_serial(S, in, first, 0, -1);
}

void warn_output_cut(const OutputCut& cut) {
  if (!cut.rest) return;
  int64_t left_out = 0;
  for (const MA* x = cut.rest; x; x = x->next) ++left_out;
  begin_own_line();
  std::fprintf(stderr,
               "* Warning : \"-O limit reached : %ld alignments written, %ld not written (raise -O to write them)\"\n",
               static_cast<long>(cut.written), static_cast<long>(left_out));
}

}  // namespace dorv
