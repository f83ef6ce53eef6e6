// Alignment display (format 1): lays an alignment record out as blocks of at most 80 columns, each
// block being a query ruler, the query line, the marker line ('|' identical, ':' transition, '.'
// transversion, ' ' gap), the subject line and the subject ruler, then an empty line.
//
// display_alignment_SG_MA(scoring, query, subject, x) writes the whole record (texts from the start
// of the record's query chunk on its strand and of its subject chunk) and ends with display_flush().
// display_column(...) appends one column; shown positions are 1-based forward positions (on the
// reverse strand the query positions count down: query.length - position).  Rulers carry "|%ld" labels
// at shown positions that are multiples of 10 when the label fits before column 80.  The line
// buffers are process-wide and used from the main thread only; they are empty between records.
#pragma once
#include <cstdint>

#include "common/records.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv {

void display_alignment_SG_MA(const Scoring& sc, const Text& query, const Text& subject, const MA* x);
void display_column(char qc, int64_t qpos, char marker, char sc, int64_t spos);
void display_flush();
void display_ungapped_alignment(int reverse, const Text& query, int64_t qpos, const Text& subject, int64_t spos,
                                int64_t length);
void display_left_alignment_SG_Border_noflush(const Scoring& sc, int reverse, const Text& query, int64_t p1, int64_t n1,
                                              const Text& subject, int64_t p2, int64_t n2);
void display_alignment_SG_Border_noflush(const Scoring& sc, int reverse, const Text& query, int64_t p1, int64_t n1,
                                         const Text& subject, int64_t p2, int64_t n2);
void display_right_alignment_SG_Border_noflush(const Scoring& sc, int reverse, const Text& query, int64_t p1,
                                               int64_t n1, const Text& subject, int64_t p2, int64_t n2);

}  // namespace dorv
