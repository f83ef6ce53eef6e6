// Output writer: writes the sorted result list in the format chosen with -d (0 positions, 1 full
// alignment text with statistics, 2 BLAST-like tabular, 3 light tabular, 4 BED, 5 PSL), at most
// -O records, through the result stream.  Texts, names and sizes come from the run's inputs,
// E-values and bit scores from the settings' lambda and K.  Formats 1 and 5 trace each record again:
// with more than one thread in the settings (--threads) the text of their records is prepared in parallel,
// in blocks of records (each worker into its own buffer, common/parallel.h), and written in record
// order through the result stream, each record's trace warnings just before its text; the bytes of
// both streams are those of the one-thread loop.
//
// output_MA_list returns how many records it wrote and the first one it left out (null when it
// wrote them all); warn_output_cut(cut), called once the results are written, tells on standard
// error (on a line of its own) how many records the -O limit left out, when it left any out.  Only
// the records left out are walked again to count them.
#pragma once
#include <cstdint>

#include "common/inputs.h"
#include "common/records.h"
#include "common/settings.h"

namespace dorv {

struct OutputCut {
  int64_t written;  // records written
  const MA* rest;   // the first record left out by the -O limit, or null
};

OutputCut output_MA_list(const Settings& S, const Inputs& in, const MA* first);
void warn_output_cut(const OutputCut& cut);

}  // namespace dorv
