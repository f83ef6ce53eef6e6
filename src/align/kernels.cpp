#include "align/kernels.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "align/banded_narrow.h"
#include "align/banded_vector.h"
#include "align/kernel_banded.h"
#include "align/kernel_greedy.h"

namespace dorv {

namespace {

// The banded programme in the run's variant (align/banded_vector.h); the scalar programme where
// the variant does not handle the call.  In a run of the scalar variant whose scores were prepared
// for the 16-bit programme (align/banded_narrow.h; runs without DORV_KERNEL), that programme takes
// the calls whose bounds allow it.
template <bool kRight, bool kTrack>
int64_t banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject, int64_t b,
               int64_t window2, int64_t xbound, int64_t target, int64_t& best, int64_t& pos1, int64_t& pos2,
               const BandBuffer& buffer) {
  const bool same = same_text(query, subject);
  int64_t result = 0;
  if (sc.kernel == KernelVariant::kScalar &&
      banded_narrow<kRight, kTrack>(sc, query.data, a, window1, query.length, subject.data, b, window2, subject.length,
                                    same, xbound, target, best, pos1, pos2, buffer.size, result))
    return result;
  if (sc.kernel != KernelVariant::kScalar &&
      banded_vector<kRight, kTrack>(sc.kernel, query.data, a, window1, query.length, subject.data, b, window2,
                                    subject.length, same, xbound, target, sc.matrix, sc.gap_open, sc.gap_ext, sc.delta,
                                    buffer.cells, buffer.size, best, pos1, pos2, result))
    return result;
  return banded_programme<kRight, kTrack>(sc, query.data, a, window1, subject.data, b, window2, xbound, target, best,
                                          pos1, pos2, buffer, query.length, subject.length, same);
}

}  // namespace

namespace {

int64_t tuple_sum(const Scoring& sc, const uint8_t* q, const uint8_t* s, int64_t from, int64_t to) {
  int64_t sum = 0;
  for (int64_t j = from; j < to; ++j) sum += sc.matrix[s[j]][q[j]];
  return sum;
}

#if defined(__x86_64__)
// The sum 16 letters at a time where every pair of a block is two bases (codes 0..3): the 16 base
// pairs' scores are one byte table (the narrow scores: every score fits a byte), looked up by
// 4 s + q.  A block holding any other letter is summed one pair at a time.  Lanes outside the
// tuple count 0.  Blocks may read letters after the tuple up to the texts' extents: `tail` says
// whether the letters up to 15 after the tuple's end can be read in both texts.
struct BaseBlocks {
  __m128i table, acc;
  int64_t sum = 0, blocks = 0;
};

// Lane masks: the 16 bytes from kLanes + 32 - n keep the first n lanes, those from kLanes + n the
// last 16 - n.
alignas(64) constexpr uint8_t kLanes[48] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// Adds the lanes of the block of 16 pairs from `at` that `keep` names: to b.acc (plus 128 each,
// b.blocks counting the blocks) or, when a kept lane is not two bases, to b.sum ([lo, hi) being the
// kept lanes).
__attribute__((target("ssse3"))) inline void base_block(const Scoring& sc, const uint8_t* q, const uint8_t* s,
                                                        int64_t at, __m128i keep, int lo, int hi, BaseBlocks& b) {
  const __m128i three = _mm_set1_epi8(3), bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i vq = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at)), keep);
  const __m128i vs = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), keep);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(_mm_or_si128(vq, vs), three), three)) != 0xFFFF) {
    b.sum += tuple_sum(sc, q, s, at + lo, at + hi);
    return;
  }
  const __m128i idx = _mm_or_si128(_mm_slli_epi16(vs, 2), vq);  // no bit crosses a byte: every letter <= 3
  const __m128i w = _mm_xor_si128(_mm_shuffle_epi8(b.table, idx), bias);  // score + 128
  const __m128i kept = _mm_or_si128(_mm_and_si128(keep, w), _mm_andnot_si128(keep, bias));
  b.acc = _mm_add_epi64(b.acc, _mm_sad_epu8(kept, _mm_setzero_si128()));
  ++b.blocks;
}

__attribute__((target("ssse3"))) int64_t tuple_sum_bases(const Scoring& sc, const uint8_t* q, const uint8_t* s,
                                                         int64_t length, bool tail) {
  // [4 s + q] = matrix[s][q]: the first four scores of the rows of the four bases.
  const auto row = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(sc.narrow.by_query[k])); };
  BaseBlocks b;
  b.table = _mm_unpacklo_epi64(_mm_unpacklo_epi32(row(0), row(1)), _mm_unpacklo_epi32(row(2), row(3)));
  b.acc = _mm_setzero_si128();
  const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
  int64_t j = 0;
  for (; j + 16 <= length; j += 16) base_block(sc, q, s, j, all, 0, 16, b);
  if (const int rest = static_cast<int>(length - j); rest > 0) {
    if (tail)
      base_block(sc, q, s, j, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 32 - rest)), 0, rest, b);
    else if (length >= 16)
      base_block(sc, q, s, length - 16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + rest)), 16 - rest,
                 16, b);
    else
      b.sum += tuple_sum(sc, q, s, j, length);
  }
  return b.sum + _mm_cvtsi128_si64(b.acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(b.acc, b.acc)) - b.blocks * 16 * 128;
}
#endif

}  // namespace

int64_t tuple_score(const Scoring& sc, const Text& query, int64_t qstart, const Text& subject, int64_t sstart,
                    int64_t length) {
  const uint8_t* q = query.data + qstart;
  const uint8_t* s = subject.data + sstart;
#if defined(__x86_64__)
  // The narrow scores are ready only on a processor with AVX2 or more.
  if (sc.narrow.ready && length > 0) {
    const bool tail = qstart + length + 15 < query.extent && sstart + length + 15 < subject.extent;
    if (tail || length >= 16) return tuple_sum_bases(sc, q, s, length, tail);
  }
#endif
  return tuple_sum(sc, q, s, 0, length);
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

void extend_both_greedy(const Scoring& sc, const Text& query, const Text& subject, int64_t X, GreedySide& left,
                        GreedySide& right) {
  greedy_extension_pair(sc, query.data, subject.data, query.length, subject.length, same_text(query, subject), X, left,
                        right);
}

void extend_left_banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                        int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        const BandBuffer& buffer) {
  banded<false, true>(sc, query, a, window1, subject, b, window2, X, 0, best, qstart, sstart, buffer);
}

void extend_right_banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                         int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         const BandBuffer& buffer) {
  banded<true, true>(sc, query, a, window1, subject, b, window2, X, 0, best, qend, send, buffer);
}

int64_t bridge_tuples(const Scoring& sc, const Text& query, int64_t a, int64_t g1, const Text& subject, int64_t b,
                      int64_t g2, int64_t bound, const BandBuffer& buffer) {
  int64_t unused_best = 0, unused1 = 0, unused2 = 0;
  return banded<true, false>(sc, query, a, g1, subject, b, g2, bound, g2 - g1, unused_best, unused1, unused2, buffer);
}

void extend_both_banded(const Scoring& sc, const Text& query, const Text& subject, int64_t X, GreedySide& left,
                        GreedySide& right, const BandBuffer& buffer) {
  bool left_done = false, right_done = false;
  if (sc.kernel == KernelVariant::kScalar) {
    // The 16-bit programme takes each side as banded() would give it to it alone.
    const bool same = same_text(query, subject);
    auto call = [&](const GreedySide& side) {
      return NarrowCall{{query.data, side.a, side.window1, query.length, subject.data, side.b, side.window2,
                         subject.length, same, X, 0, side.best, side.pos1, side.pos2}};
    };
    NarrowCall l = call(left), r = call(right);
    banded_narrow_pair(sc, l, r, buffer.size);
    if ((left_done = l.taken)) left.best = l.best, left.pos1 = l.pos1, left.pos2 = l.pos2;
    if ((right_done = r.taken)) right.best = r.best, right.pos1 = r.pos1, right.pos2 = r.pos2;
  }
  if (!left_done)
    extend_left_banded(sc, query, left.a, left.window1, subject, left.b, left.window2, X, left.best, left.pos1,
                       left.pos2, buffer);
  if (!right_done)
    extend_right_banded(sc, query, right.a, right.window1, subject, right.b, right.window2, X, right.best, right.pos1,
                        right.pos2, buffer);
}

void bridge_tuples_batch(const Scoring& sc, const Text& query, const Text& subject, BridgeCall* calls, int n,
                         const BandBuffer& buffer) {
  // The 16-bit programme takes its calls as banded() would give them to it one at a time.
  if (sc.kernel == KernelVariant::kScalar && n > 1) {
    constexpr int kChunk = 16;
    NarrowCall narrow[kChunk];
    const bool same = same_text(query, subject);
    for (int from = 0; from < n; from += kChunk) {
      const int m = std::min(kChunk, n - from);
      for (int i = 0; i < m; ++i) {
        const BridgeCall& c = calls[from + i];
        narrow[i] = NarrowCall{
            {query.data, c.a, c.g1, query.length, subject.data, c.b, c.g2, subject.length, same, c.bound, c.g2 - c.g1}};
      }
      banded_narrow_batch<true, false>(sc, narrow, m, buffer.size);
      for (int i = 0; i < m; ++i) {
        BridgeCall& c = calls[from + i];
        c.score = narrow[i].taken ? narrow[i].result
                                  : bridge_tuples(sc, query, c.a, c.g1, subject, c.b, c.g2, c.bound, buffer);
      }
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    BridgeCall& c = calls[i];
    c.score = bridge_tuples(sc, query, c.a, c.g1, subject, c.b, c.g2, c.bound, buffer);
  }
}

}  // namespace dorv
