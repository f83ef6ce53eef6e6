#include "align/kernels.h"

#include "align/kernel_banded.h"
#include "align/kernel_greedy.h"

namespace dorv {

int64_t tuple_score(const Scoring& sc, const Text& query, int64_t qstart, const Text& subject, int64_t sstart,
                    int64_t length) {
  const uint8_t* q = query.data + qstart;
  const uint8_t* s = subject.data + sstart;
  int64_t sum = 0;
  for (int64_t j = 0; j < length; ++j) sum += sc.matrix[s[j]][q[j]];
  return sum;
}

void extend_left_greedy(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                        int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart) {
  greedy_extension<false>(sc, query.data, a, window1, subject.data, b, window2, X, best, qstart, sstart, query.length,
                          subject.length, same_text(query, subject));
}

void extend_right_greedy(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                         int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send) {
  greedy_extension<true>(sc, query.data, a, window1, subject.data, b, window2, X, best, qend, send, query.length,
                         subject.length, same_text(query, subject));
}

void extend_left_banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                        int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        const BandBuffer& buffer) {
  banded_programme<false, true>(sc, query.data, a, window1, subject.data, b, window2, X, 0, best, qstart, sstart,
                                buffer, query.length, subject.length, same_text(query, subject));
}

void extend_right_banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                         int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         const BandBuffer& buffer) {
  banded_programme<true, true>(sc, query.data, a, window1, subject.data, b, window2, X, 0, best, qend, send, buffer,
                               query.length, subject.length, same_text(query, subject));
}

int64_t bridge_tuples(const Scoring& sc, const Text& query, int64_t a, int64_t g1, const Text& subject, int64_t b,
                      int64_t g2, int64_t bound, const BandBuffer& buffer) {
  int64_t unused_best = 0, unused1 = 0, unused2 = 0;
  return banded_programme<true, false>(sc, query.data, a, g1, subject.data, b, g2, bound, g2 - g1, unused_best, unused1,
                                       unused2, buffer, query.length, subject.length, same_text(query, subject));
}

}  // namespace dorv
