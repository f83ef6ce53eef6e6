/*
 * Turns an alignment record into gap-free blocks and formats them as PSL columns. The trace walk
 * feeds PslConsumer with tuples and single columns; the consumer grows one PslBlock and finishes
 * it at each column that opens a gap. The block still open when the walk ends is left to the
 * caller, which must add or write it. One entry point writes a single column per walk, the other
 * keeps the blocks of one walk and formats all four columns from them.
 */
#include "output/psl.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "align/trace_walk.h"
#include "common/messages.h"
#include "common/result_stream.h"

namespace dorv {

namespace {

const TraceNames kPslNames = {
    {{"left_alignment_SG_PSL_Border() 1", "left_alignment_SG_PSL_Border() 2", ""},
     {"alignment_SG_PSL_Border_noflush() 1", "alignment_SG_PSL_Border_noflush() 2",
      "alignment_SG_PSL_Border_noflush() 3"},
     {"right_alignment_SG_PSL_Border() 1", "right_alignment_SG_PSL_Border() 2", "right_alignment_SG_PSL_Border() 3"}},
    {"left_alignment_SG_PSL_Border", "alignment_SG_PSL_Border", "right_alignment_SG_PSL_Border_noflush"},
};

struct PslConsumer {
  PslBlock* block;
  int kind;
  std::vector<PslBlock>* record = nullptr;  // when set, finished blocks are kept instead of written

  // Kind kPslBlockCount matches no branch, so nothing is written during the walk: the count is
  // known only at its end.
  void write_block() const {
    if (record)
      record->push_back(*block);
    else if (kind == kPslQStarts)
      result_printf("%ld,", static_cast<long>(block->qstart));
    else if (kind == kPslTStarts)
      result_printf("%ld,", static_cast<long>(block->sstart));
    else if (kind == kPslBlockSizes)
      result_printf("%ld,", static_cast<long>(block->size));
  }
  // Starts are left as they are here; column() or the next tuple() replaces them. As count begins
  // at 1 for the open block, two gap openings give 3.
  void end_block() {
    write_block();
    ++block->count;
    block->size = 0;
  }
  // Only the first pairs after a gap set the start; later ones just add to the size. After a gap,
  // tuple(10, 12, 5) starts a block at (10, 12), and one more pair makes its size 6.
  void tuple(int64_t qs, int64_t ss, int64_t size) {
    if (block->after_gap) {
      block->qstart = qs;
      block->sstart = ss;
      block->after_gap = false;
    }
    block->size += size;
  }
  void pair_run(int64_t a, int64_t b, int64_t length) { tuple(a, b, length); }
  // Ops 5 and 6 fall through without effect, because the opening op 3 or 4 has already ended the
  // block.
  void column(int op, int64_t a, int64_t b, TraceVariant v) {
    if (op <= 2) {
      tuple(a, b, 1);
    } else if (op == 3 || op == 4) {
      end_block();
      if (v == kTraceLeft) {
        // The opening column is the last of its run here: the next block starts right after it.
        block->qstart = op == 3 ? a + 1 : a;
        // Op 3 at (7, 9) makes the next block start at (8, 9), op 4 at (7, 10). The start is then
        // final, so after_gap must be false or the next pair would set it again.
        block->sstart = op == 4 ? b + 1 : b;
        block->after_gap = false;
      } else {
        // The gap may go on, so the start is taken from the first pair that follows.
        block->after_gap = true;
      }
    }
  }
};

// The caller carries *block from stretch to stretch, so a block may begin in one and end in
// another. The block left open is not written here.
void psl_stretch(const Scoring& sc, TraceVariant v, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                 int64_t p2, int64_t n2, PslBlock* block, int kind) {
  PslConsumer c{block, kind};
  trace_deliver(sc, v, query, p1, n1, subject, p2, n2, kPslNames, c);
}

}  // namespace

void left_alignment_SG_PSL_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                                  int64_t p2, int64_t n2, PslBlock* block, int kind) {
  psl_stretch(sc, kTraceLeft, query, p1, n1, subject, p2, n2, block, kind);
}

void alignment_SG_PSL_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                             int64_t p2, int64_t n2, PslBlock* block, int kind) {
  psl_stretch(sc, kTraceBetween, query, p1, n1, subject, p2, n2, block, kind);
}

void right_alignment_SG_PSL_Border_noflush(const Scoring& sc, const Text& query, int64_t p1, int64_t n1,
                                           const Text& subject, int64_t p2, int64_t n2, PslBlock* block, int kind) {
  psl_stretch(sc, kTraceRight, query, p1, n1, subject, p2, n2, block, kind);
}

void alignment_SG_PSL_columns(const Scoring& sc, const Text& query, const Text& subject, const MA* x) {
  // Reused from line to line by the calling thread.
  thread_local std::vector<PslBlock> blocks;
  thread_local std::vector<const char*> warnings;
  thread_local std::string text;
  blocks.clear();
  warnings.clear();
  text.clear();
  // The first start is already known, hence after_gap false; count 1 stands for this open block.
  PslBlock block{x->left1, x->left2, 0, 1, false};
  // With a record vector set, write_block() never looks at the kind.
  PslConsumer c{&block, kPslBlockCount, &blocks};
  {
    // The sink goes with the walk even when the walk runs out of memory: the one-thread output
    // that then takes over on this workspace writes its warnings itself.
    struct SinkScope {
      explicit SinkScope(std::vector<const char*>* sink) { trace_set_warning_sink(sink); }
      ~SinkScope() { trace_set_warning_sink(nullptr); }
      SinkScope(const SinkScope&) = delete;
      SinkScope& operator=(const SinkScope&) = delete;
    } scope(&warnings);
    trace_walk(sc, query, subject, x, kPslNames, c);
  }
  // No gap ends the last block, so it is added by hand; blocks then holds exactly block.count
  // entries.
  blocks.push_back(block);
  char buf[32];
  const int kinds[4] = {kPslBlockCount, kPslBlockSizes, kPslQStarts, kPslTStarts};
  for (int k = 0; k < 4; ++k) {
    for (const char* w : warnings) warn(w);
    if (k > 0) text += '\t';
    if (kinds[k] == kPslBlockCount) {
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(block.count));
      text += buf;
      continue;
    }
    for (const PslBlock& b : blocks) {
      const int64_t v = kinds[k] == kPslBlockSizes ? b.size : kinds[k] == kPslQStarts ? b.qstart : b.sstart;
      // "%ld," without the format parser.
      char* end = std::to_chars(buf, buf + sizeof buf - 1, static_cast<long>(v)).ptr;
      *end++ = ',';
      text.append(buf, static_cast<std::size_t>(end - buf));
    }
  }
  result_write(text.data(), text.size());
}

void alignment_SG_PSL_MA(const Scoring& sc, const Text& query, const Text& subject, const MA* x, int kind) {
  PslBlock block{x->left1, x->left2, 0, 1, false};
  PslConsumer c{&block, kind};
  trace_walk(sc, query, subject, x, kPslNames, c);
  // Blocks of sizes 5 and 3 give "5," during the walk and "3," here, or the count 2.
  if (kind == kPslBlockCount)
    result_printf("%ld", static_cast<long>(block.count));
  else
    c.write_block();
}

}  // namespace dorv
