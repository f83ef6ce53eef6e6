// The three records that carry a search result from the scanner to the output.
//
// Tuple: one ungapped run on one diagonal.  While it belongs to a TupleList, diag = subject position
// - query position + D (D = the Feature's diag_offset, never negative there); inside an MA, diag =
// subject position - query position (CreateMA subtracts D).  The run covers the subject interval
// [end - size, end) and the query interval [end - diag - size + D, end - diag + D).
// TupleList: a chain of tuples in scanner order; the Feature links chains through tl_first/tl_last.
// MA: one alignment.  Positions are 0-based and chunk-relative, starts inclusive, ends exclusive;
// left1/right1 are on the query (the reverse-complement text of the query chunk when reverse = 1),
// left2/right2 on the subject.  An MA owns its tuple chain and its trace block.
#pragma once
#include <cstdint>

namespace dorv {

struct Tuple {
  Tuple* next;
  int64_t end;
  int64_t diag;
  int64_t size;
};

struct TupleList {
  TupleList* next;
  Tuple* first;
};

struct MA {
  MA* next;
  Tuple* tuples;
  int64_t left1;
  int64_t left2;
  int64_t right1;
  int64_t right2;
  int64_t score;
  float entropy;
  float mutual_information;
  int64_t mutations[3];
  int64_t transitions;
  int64_t transversions;
  int64_t gaps;
  int64_t q_base_insert;
  int64_t t_base_insert;
  int64_t q_num_insert;
  int64_t t_num_insert;
  int64_t mutations2[3];
  int64_t chunk1;
  int64_t chunk2;
  int8_t reverse;
  uint8_t* trace;  // traced columns kept for the output (output/trace_cache.h), or null; owned
};

}  // namespace dorv
