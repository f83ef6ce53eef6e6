// The shift-parallel greedy extension, included by the variant files (greedy_sse41.cpp,
// greedy_avx2.cpp), each compiled with its own target flags; 256-bit vectors
// where the translation unit has AVX2, two 128-bit halves otherwise.  It gives the best score and
// end points of greedy_extension_reference (align/kernel_greedy_reference.h) on every input.
//
// The greedy extension is a sequence of runs on the shifts 0, 1, -1, 2, -2, ... .  A run that dies
// (falls below -X or meets a forbidden pair) before it raises best or reaches n changes nothing, and
// while best is unchanged every later run starts at the same step with the score
// best + open + ext * |shift - shift_best|.  So after each run the following runs of the call are
// walked together, one 16-bit lane per run in shift order, each lane holding h - best, until every
// lane before the first one that raises best or reaches n has died; the runs before that one are
// skipped and that run is walked by the scalar code, exactly as one run after the other would walk
// it.  A lane that lives longer than its run would only makes that run be walked by the scalar code;
// a lane must never die before its run.  Lanes read the subject window of 16 letters around the step
// and score it from the byte table of the matrix's 4 x 4 corner when all letters are bases, from a
// 32-entry byte table of the query letter's row otherwise (built when the letter first occurs in
// the call).  When no run of the call can meet a text end or the self diagonal before n, the lanes
// need no end of their own and test the end of the walk every two steps.  Such walks run on byte
// lanes where the drop floor -X - best lies in [-127, 0] and every live lane's start fits a byte
// (most calls: X is small and most chains raise best little): saturating sums decide as the exact
// ones do, and two steps of bases are scored from one read of the subject window.
//
// The runs the scalar code walks take blocks of base pairs at once (16 with AVX2, then 8; one block
// step, Walk::blocks, on either width): prefix sums of the pair scores give the running scores, the
// first below -X ends the run, and the first highest score before it raises best when it is above
// best, exactly as pair by pair.
//
// Both sides of one alignment can be walked in one call (greedy_lanes_pair): each side's first run,
// then the byte lanes of both sides together in the two halves of 256-bit vectors while both walk
// (the round of two steps, bytes_round, is the one-sided walk's on twice the width), then each side
// alone; every side gets exactly what its own call gives.  The matrix corner's byte table and the
// lanes' shifts and hop costs are built once per call for both sides (CallTables).
//
// The vectors are exact only where the bounds hold: delta <= 7 (one lane per shift), matrix scores
// of the letters met within [-128, 127], |X + best| and n below 32000, the subject window inside
// the text; where one does not, the run is walked pair by pair instead (the whole call by the
// reference when delta is too large).
#pragma once
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "align/kernel_greedy.h"
#include "align/kernel_greedy_reference.h"
#include "common/settings.h"

namespace dorv {
namespace {  // each variant file has its own copy, built for its instruction set

// Shift of the i-th run: 0, 1, -1, 2, -2, ...
constexpr int64_t shift_at(int64_t i) { return i == 0 ? 0 : (i & 1) ? (i + 1) / 2 : -(i / 2); }

constexpr int kLanes = 16;
constexpr int64_t kMaxDelta = (kLanes - 1) / 2;
static_assert(2 * kMaxDelta < kLanes - 1, "the last lane is never a run");
constexpr int64_t kBound = 32000;  // |lane values| and step counts stay below this

// Per delta: the window letter of each lane for the right and the left walk (0x80: no run), each
// lane's shift, and its run index (kLanes + 1 where there is no run).
struct LaneTable {
  alignas(16) uint8_t right[kLanes], left[kLanes];
  alignas(32) int16_t shift[kLanes], index[kLanes];
};
constexpr std::array<LaneTable, kMaxDelta + 1> make_lane_tables() {
  std::array<LaneTable, kMaxDelta + 1> out{};
  for (int64_t delta = 0; delta <= kMaxDelta; ++delta)
    for (int64_t lane = 0; lane < kLanes; ++lane) {
      const bool run = lane <= 2 * delta;
      const int64_t s = run ? shift_at(lane) : 0;
      out[delta].right[lane] = run ? static_cast<uint8_t>(delta + s) : 0x80;
      out[delta].left[lane] = run ? static_cast<uint8_t>(delta - s) : 0x80;
      out[delta].shift[lane] = static_cast<int16_t>(s);
      out[delta].index[lane] = static_cast<int16_t>(run ? lane : kLanes + 1);
    }
  return out;
}
constexpr std::array<LaneTable, kMaxDelta + 1> kLaneTables = make_lane_tables();

// Sixteen 16-bit lanes.
#if defined(__AVX2__)
struct Lanes {
  __m256i v;
};
inline Lanes load_lanes(const int16_t* p) { return {_mm256_load_si256(reinterpret_cast<const __m256i*>(p))}; }
inline Lanes splat(int16_t x) { return {_mm256_set1_epi16(x)}; }
inline Lanes add(Lanes x, Lanes y) { return {_mm256_add_epi16(x.v, y.v)}; }
inline Lanes greater(Lanes x, Lanes y) { return {_mm256_cmpgt_epi16(x.v, y.v)}; }
inline Lanes both(Lanes x, Lanes y) { return {_mm256_and_si256(x.v, y.v)}; }
inline Lanes either(Lanes x, Lanes y) { return {_mm256_or_si256(x.v, y.v)}; }
inline Lanes but_not(Lanes x, Lanes y) { return {_mm256_andnot_si256(y.v, x.v)}; }  // x & ~y
inline Lanes widen(__m128i bytes) { return {_mm256_cvtepi8_epi16(bytes)}; }
inline Lanes sub(Lanes x, Lanes y) { return {_mm256_sub_epi16(x.v, y.v)}; }
inline Lanes absolute(Lanes x) { return {_mm256_abs_epi16(x.v)}; }
inline Lanes times(Lanes x, Lanes y) { return {_mm256_mullo_epi16(x.v, y.v)}; }
inline Lanes maximum(Lanes x, Lanes y) { return {_mm256_max_epi16(x.v, y.v)}; }
inline __m128i to_bytes(Lanes x) {  // saturating
  return _mm_packs_epi16(_mm256_castsi256_si128(x.v), _mm256_extracti128_si256(x.v, 1));
}
inline uint32_t bits(Lanes x) { return static_cast<uint32_t>(_mm_movemask_epi8(to_bytes(x))); }
#else
struct Lanes {
  __m128i lo, hi;
};
inline Lanes load_lanes(const int16_t* p) {
  return {_mm_load_si128(reinterpret_cast<const __m128i*>(p)), _mm_load_si128(reinterpret_cast<const __m128i*>(p + 8))};
}
inline Lanes splat(int16_t x) { return {_mm_set1_epi16(x), _mm_set1_epi16(x)}; }
inline Lanes add(Lanes x, Lanes y) { return {_mm_add_epi16(x.lo, y.lo), _mm_add_epi16(x.hi, y.hi)}; }
inline Lanes greater(Lanes x, Lanes y) { return {_mm_cmpgt_epi16(x.lo, y.lo), _mm_cmpgt_epi16(x.hi, y.hi)}; }
inline Lanes both(Lanes x, Lanes y) { return {_mm_and_si128(x.lo, y.lo), _mm_and_si128(x.hi, y.hi)}; }
inline Lanes either(Lanes x, Lanes y) { return {_mm_or_si128(x.lo, y.lo), _mm_or_si128(x.hi, y.hi)}; }
inline Lanes but_not(Lanes x, Lanes y) { return {_mm_andnot_si128(y.lo, x.lo), _mm_andnot_si128(y.hi, x.hi)}; }
inline Lanes widen(__m128i bytes) { return {_mm_cvtepi8_epi16(bytes), _mm_cvtepi8_epi16(_mm_srli_si128(bytes, 8))}; }
inline Lanes sub(Lanes x, Lanes y) { return {_mm_sub_epi16(x.lo, y.lo), _mm_sub_epi16(x.hi, y.hi)}; }
inline Lanes absolute(Lanes x) { return {_mm_abs_epi16(x.lo), _mm_abs_epi16(x.hi)}; }
inline Lanes times(Lanes x, Lanes y) { return {_mm_mullo_epi16(x.lo, y.lo), _mm_mullo_epi16(x.hi, y.hi)}; }
inline Lanes maximum(Lanes x, Lanes y) { return {_mm_max_epi16(x.lo, y.lo), _mm_max_epi16(x.hi, y.hi)}; }
inline __m128i to_bytes(Lanes x) { return _mm_packs_epi16(x.lo, x.hi); }  // saturating
inline uint32_t bits(Lanes x) { return static_cast<uint32_t>(_mm_movemask_epi8(to_bytes(x))); }
#endif

// Byte lanes: sixteen for one side's walk (128 bits), or both sides' sixteen in the two halves of
// 256 bits (greedy_lanes_pair).  bytes_round is the round of two steps that both walks take.
struct Bytes16 {
  using V = __m128i;
  static __m128i splat(char x) { return _mm_set1_epi8(x); }
  static __m128i adds(__m128i x, __m128i y) { return _mm_adds_epi8(x, y); }  // saturating
  static __m128i greater(__m128i x, __m128i y) { return _mm_cmpgt_epi8(x, y); }
  static __m128i either(__m128i x, __m128i y) { return _mm_or_si128(x, y); }
  static __m128i but_not(__m128i x, __m128i y) { return _mm_andnot_si128(y, x); }  // x & ~y
  static __m128i pick(__m128i table, __m128i index) { return _mm_shuffle_epi8(table, index); }
  static uint32_t bits(__m128i x) { return static_cast<uint32_t>(_mm_movemask_epi8(x)); }
};
#if defined(__AVX2__)
struct Bytes32 {  // shuffles stay within each half
  using V = __m256i;
  static __m256i splat(char x) { return _mm256_set1_epi8(x); }
  static __m256i adds(__m256i x, __m256i y) { return _mm256_adds_epi8(x, y); }
  static __m256i greater(__m256i x, __m256i y) { return _mm256_cmpgt_epi8(x, y); }
  static __m256i either(__m256i x, __m256i y) { return _mm256_or_si256(x, y); }
  static __m256i but_not(__m256i x, __m256i y) { return _mm256_andnot_si256(y, x); }
  static __m256i pick(__m256i table, __m256i index) { return _mm256_shuffle_epi8(table, index); }
  static uint32_t bits(__m256i x) { return static_cast<uint32_t>(_mm256_movemask_epi8(x)); }
};
#endif

// Two steps of bases on byte lanes from one read of the subject window: `letters` is the window,
// first and next pick each lane's letter for the two steps, row0 and row1 are the byte rows of the
// two steps' query letters (4 x 4 corner, base_rows), h the lanes' scores minus best, below the
// floor.  A lane raises best in the round if it does on the first step, or lives through it and
// does on the second; it leaves `alive` on any event of either step.  False, with nothing changed,
// when a lane letter of either step is not a base.
template <class B, class V = typename B::V>
inline bool bytes_round(V letters, V first, V next, V row0, V row1, V below, V& h, uint32_t& alive,
                        uint32_t& raised_any) {
  const V s0 = B::pick(letters, first), s1 = B::pick(letters, next);
  if (B::bits(B::greater(B::either(s0, s1), B::splat(3)))) return false;
  const V zero = B::splat(0);
  const V h1 = B::adds(h, B::pick(row0, s0));
  h = B::adds(h1, B::pick(row1, s1));
  const V up1 = B::greater(h1, zero), down1 = B::greater(below, h1);
  const V up2 = B::greater(h, zero), down2 = B::greater(below, h);
  const V up = B::either(up1, B::but_not(up2, down1));
  const V out = B::either(B::either(up1, down1), B::either(up2, down2));
  raised_any |= alive & B::bits(up);
  alive &= ~B::bits(out);
  return true;
}

// The state of a walk on byte lanes (Walk::begin_bytes) between steps: the lanes' scores minus
// best, the floor they die below, the lanes alive and those that raised best (bit j: lane j), the
// next step k, its query letter and subject window; `i` is the run the walk started from.
struct ByteLanes {
  __m128i h, below;
  uint32_t alive, raised_any;
  int64_t i, k;
  const uint8_t* q;
  const uint8_t* w;
};

// Whether the byte lanes in st have decided (no lane alive before the first that raised best), and
// the run they decided on (2 * delta + 1 = last + 1 when every lane died).
inline bool decided_bytes(const ByteLanes& st) {
  return (st.alive & ((st.raised_any & (0u - st.raised_any)) - 1)) == 0;
}
inline int64_t decision(const ByteLanes& st, int64_t last) {
  return st.raised_any ? __builtin_ctz(st.raised_any) : last + 1;
}

// Blocks of pairs that Walk::run scores at once: 8 pairs on 16-bit lanes of 128 bits, 16 pairs on
// 256 bits (AVX2).  load reads the block's letters, reverse puts a left walk's in step order
// (kLetters: their bits in a byte mask), sums gives the running scores of the block's steps from
// its pair scores, below and above the steps whose running score is below or above a bound (two
// bits a step), first_highest the first step of the highest score among the first `last` steps
// and that score, total the block's sum.  clamp keeps a bound in 16 bits, exactly: the sums lie
// within +-kPairs * 128.
struct Block8 {
  static constexpr int kPairs = 8;
  static constexpr uint32_t kLetters = 0xFF;
  using V = __m128i;
  static __m128i load(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static __m128i reverse() { return _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1); }
  static int16_t clamp(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -2048, 2047)); }
  static V sums(__m128i scores) {
    V p = _mm_cvtepi8_epi16(scores);
    p = _mm_add_epi16(p, _mm_slli_si128(p, 2));
    p = _mm_add_epi16(p, _mm_slli_si128(p, 4));
    return _mm_add_epi16(p, _mm_slli_si128(p, 8));
  }
  static uint32_t below(V p, int16_t x) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_set1_epi16(x), p)));
  }
  static uint32_t above(V p, int16_t x) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(p, _mm_set1_epi16(x))));
  }
  // The least of 0x7FFF - p over the first `last` steps, the others 0xFFFF.
  static void first_highest(V p, int last, int& value, int& j) {
    const __m128i out =
        _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(last)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    const __m128i key =
        _mm_or_si128(_mm_sub_epi16(_mm_set1_epi16(0x7FFF), p), _mm_andnot_si128(out, _mm_set1_epi16(-1)));
    const __m128i least = _mm_minpos_epu16(key);
    value = 0x7FFF - _mm_extract_epi16(least, 0);
    j = _mm_extract_epi16(least, 1);
  }
  static int16_t total(V p) { return static_cast<int16_t>(_mm_extract_epi16(p, 7)); }
};
#if defined(__AVX2__)
struct Block16 {  // the first half's total carried into the second half; the first half's step on a tie
  static constexpr int kPairs = 16;
  static constexpr uint32_t kLetters = 0xFFFF;
  using V = __m256i;
  static __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static __m128i reverse() { return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0); }
  static int16_t clamp(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -4096, 4095)); }
  static V sums(__m128i scores) {
    V p = _mm256_cvtepi8_epi16(scores);
    p = _mm256_add_epi16(p, _mm256_slli_si256(p, 2));
    p = _mm256_add_epi16(p, _mm256_slli_si256(p, 4));
    p = _mm256_add_epi16(p, _mm256_slli_si256(p, 8));  // sums within each half
    const __m256i carry = _mm256_shuffle_epi8(p, _mm256_set1_epi16(0x0F0E));
    return _mm256_add_epi16(p, _mm256_permute2x128_si256(carry, carry, 0x08));
  }
  static uint32_t below(V p, int16_t x) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(_mm256_set1_epi16(x), p)));
  }
  static uint32_t above(V p, int16_t x) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(p, _mm256_set1_epi16(x))));
  }
  static void first_highest(V p, int last, int& value, int& j) {
    const __m256i out = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(last)),
                                           _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m256i key = _mm256_or_si256(_mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), p),
                                        _mm256_andnot_si256(out, _mm256_set1_epi16(-1)));
    const __m128i least0 = _mm_minpos_epu16(_mm256_castsi256_si128(key));
    const __m128i least1 = _mm_minpos_epu16(_mm256_extracti128_si256(key, 1));
    const int v0 = _mm_extract_epi16(least0, 0), v1 = _mm_extract_epi16(least1, 0);
    value = 0x7FFF - std::min(v0, v1);
    j = v1 < v0 ? 8 + _mm_extract_epi16(least1, 1) : _mm_extract_epi16(least0, 1);
  }
  static int16_t total(V p) { return static_cast<int16_t>(_mm256_extract_epi16(p, 15)); }
};
#endif

// What both sides of a call read alike, built once per call: the matrix's 4 x 4 corner as bytes
// (row q at 4 * q) when every score of it fits a byte, its rows, and whether the gap costs are
// small enough for the 16-bit lanes' sums.
struct CallTables {
  explicit CallTables(const Scoring& sc) {
    if (sc.narrow.ready) {  // every score of the bases fits a byte: take the run's byte table
      const auto row = [&](int q) {
        int32_t four;
        std::memcpy(&four, sc.narrow.by_query[q], 4);
        return four;
      };
      bases = _mm_setr_epi32(row(0), row(1), row(2), row(3));
    } else {
      // The 4 x 4 corner as bytes, row q at 4 * q: the low half of each score, packed; a score m
      // fits a byte when (m + 128) >> 8 is 0 as an unsigned number.
      const __m128i k128 = _mm_set1_epi64x(128);
      __m128i wide = _mm_setzero_si128(), rows[4];
      for (int q = 0; q < 4; ++q) {
        const __m128i m01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sc.matrix[q]));
        const __m128i m23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sc.matrix[q] + 2));
        wide = _mm_or_si128(wide, _mm_or_si128(_mm_srli_epi64(_mm_add_epi64(m01, k128), 8),
                                               _mm_srli_epi64(_mm_add_epi64(m23, k128), 8)));
        rows[q] =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(m01), _mm_castsi128_ps(m23), _MM_SHUFFLE(2, 0, 2, 0)));
      }
      bases_ok = _mm_testz_si128(wide, wide);
      bases = _mm_packs_epi16(_mm_packs_epi32(rows[0], rows[1]), _mm_packs_epi32(rows[2], rows[3]));
    }
    const __m128i row0 = _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    for (int q = 0; q < 4; ++q)
      base_rows[q] = _mm_shuffle_epi8(bases, _mm_add_epi8(row0, _mm_set1_epi8(static_cast<char>(4 * q))));
    costs_ok = sc.gap_open >= -1000 && sc.gap_open <= 1000 && sc.gap_ext >= -1000 && sc.gap_ext <= 1000;
    const LaneTable& lt = kLaneTables[sc.delta];
    shifts = load_lanes(lt.shift);
    index = load_lanes(lt.index);
    hop0 = hop_costs(sc.gap_open, sc.gap_ext, 0);
    runs1 = runs_from(1);
  }
  // Each lane's start after a hop from shift shift_best (open + ext * |shift - shift_best|, in
  // 16 bits), and the lanes of the runs from run i on.
  Lanes hop_costs(int64_t open, int64_t ext, int64_t shift_best) const {
    return add(splat(static_cast<int16_t>(open)),
               times(splat(static_cast<int16_t>(ext)), absolute(sub(shifts, splat(static_cast<int16_t>(shift_best))))));
  }
  Lanes runs_from(int64_t i) const {
    return both(greater(index, splat(static_cast<int16_t>(i - 1))), greater(splat(kLanes), index));
  }
  bool bases_ok = true;
  bool costs_ok;
  __m128i bases;
  __m128i base_rows[4];  // row q of the corner at 0 .. 3 (and again at 4, 8, 12)
  Lanes shifts, index;   // each lane's shift and run index (kLaneTables, 0 <= delta <= kMaxDelta)
  Lanes hop0, runs1;     // hop_costs from shift 0 (the best point after the first run) and runs_from(1)
};

template <bool kRight>
class Walk {
 public:
  Walk(const Scoring& sc, const uint8_t* query, int64_t a, const uint8_t* subject, int64_t b, int64_t n, int64_t X,
       int64_t best_in, int64_t pos1_in, int64_t pos2_in, int64_t lq, int64_t ls, bool same, const CallTables& t)
      : best(best_in),
        pos1(pos1_in),
        pos2(pos2_in),
        M_(sc.matrix),
        query_(query),
        subject_(subject),
        a_(a),
        b_(b),
        lq_(lq),
        ls_(ls),
        n_(n),
        X_(X),
        open_(sc.gap_open),
        ext_(sc.gap_ext),
        delta_(sc.delta),
        same_(same),
        t_(&t),
        bases_ok_(t.bases_ok) {}

  // Walks the call's runs, from the run on shift 0 until one reaches n or the shifts are used up.
  void walk_all() { walk_from(0, 0); }

  // Walks run i from score h and the runs after it, as walk_all does from run 0.
  void walk_from(int64_t i, int64_t h) {
    const int64_t last = 2 * delta_;
    for (;;) {
      const bool reached_n = run(shift_at(i), h);
      if (++i > last || reached_n) return;
      if (vector_ok_) i = first_deciding_run(i);
      if (i > last) return;
      h = hop_start(i);
    }
  }

  // The score run i starts from after the best point.
  int64_t hop_start(int64_t i) const {
    const int64_t s = shift_at(i);
    return best + open_ + ext_ * (s > shift_best_ ? s - shift_best_ : shift_best_ - s);
  }

  // Run 0 of the call (the run on shift 0 from score 0); true when it reached n.
  bool first_run() { return run_inline(0, 0); }

  // first_deciding_run(i) in two parts: either sets up byte lanes for the runs from i (true; then
  // walk_bytes(st) decides), or decides at once as first_deciding_run does (false, in `decided`).
  __attribute__((always_inline)) bool begin_deciding(int64_t i, ByteLanes& st, int64_t& decided) {
    const int64_t g0 = start_step();
    const int64_t floor = -X_ - best;  // a lane dies below this (h - best < -X - best)
    if (g0 >= n_ || n_ > kBound || floor < -kBound || floor > kBound) {
      decided = i;
      return false;
    }
    if (!prepared_) prepare();
    if (!uniform_) {
      decided = cut_lanes(i, g0, floor);
      return false;
    }
    if (floor >= -127 && floor <= 0 && begin_bytes(i, g0, floor, st)) return true;
    decided = uniform_lanes(i, g0, floor);
    return false;
  }

  // What the two-sided walk (greedy_lanes_pair) reads.
  bool vector_ok() const { return vector_ok_; }
  __m128i perm() const { return perm_; }

  int64_t best, pos1, pos2;

 private:
  int64_t start_step() const { return kRight ? step_best_ : step_best_ + 1; }

  // The first step from g on where the run on shift s meets a pair outside a text or a position
  // paired with itself (both are bounds on the step, so this is known before the run).
  int64_t fail_step(int64_t s, int64_t g) const {
    int64_t lower, upper;  // pairs are inside both texts for lower <= g < upper
    if (kRight) {
      lower = std::max(-a_, -(b_ + s));
      upper = std::min(lq_ - a_, ls_ - b_ - s);
    } else {
      lower = std::max(a_ - lq_ + 1, b_ - s - ls_ + 1);
      upper = std::min(a_ + 1, b_ - s + 1);
    }
    const bool self = same_ && (kRight ? a_ == b_ + s : a_ == b_ - s);
    return (self || g < lower) ? g : std::max(g, upper);
  }

  // One run on shift s from score h; true when it reached n.  Blocks of 16 (AVX2) and then 8 pairs
  // of bases (codes 0 to 3) are scored at once from the byte table of the 4 x 4 corner (blocks), as
  // the pair-by-pair walk would score them; other codes and the run's last steps are walked pair by
  // pair.
  __attribute__((noinline)) bool run(int64_t s, int64_t h) { return run_inline(s, h); }
  __attribute__((always_inline)) bool run_inline(int64_t s, int64_t h) {
    int64_t g = start_step();
    if (g >= n_) return true;
    const int64_t fail_at = fail_step(s, g);
    const int64_t end = std::min(n_, fail_at);
    const int64_t step = kRight ? 1 : -1;
    int64_t qi = kRight ? a_ + g : a_ - g;
    int64_t si = kRight ? b_ + g + s : b_ - s - g;
    if (bases_ok_) {
#if defined(__AVX2__)
      if (!blocks<Block16>(s, end, g, qi, si, h)) return false;
#endif
      if (!blocks<Block8>(s, end, g, qi, si, h)) return false;
    }
    for (; g < end; ++g, qi += step, si += step) {
      h += M_[query_[qi]][subject_[si]];
      if (h < -X_) return false;
      if (h > best) raise_best(h, s, g, qi, si);
    }
    return fail_at >= n_;
  }

  // Blocks of B::kPairs pairs of bases at once from step g on (pairs g .. g + kPairs - 1 lie inside
  // the texts while end - g >= kPairs): prefix sums of the pair scores give the running scores, the
  // first step below -X ends the run (false), and the first step with the highest score before it
  // raises best when it is above best.  Returns true, with g, qi, si and h at the first step not
  // walked, when fewer than kPairs steps are left or a block meets another code.
  template <class B>
  __attribute__((always_inline)) bool blocks(int64_t s, int64_t end, int64_t& g, int64_t& qi, int64_t& si,
                                             int64_t& h) {
    constexpr int k = B::kPairs;
    const int64_t step = kRight ? 1 : -1;
    for (; end - g >= k; g += k, qi += k * step, si += k * step) {
      __m128i qv = B::load(query_ + (kRight ? qi : qi - (k - 1)));
      __m128i sv = B::load(subject_ + (kRight ? si : si - (k - 1)));
      if (!kRight) {
        qv = _mm_shuffle_epi8(qv, B::reverse());
        sv = _mm_shuffle_epi8(sv, B::reverse());
      }
      const __m128i codes = _mm_or_si128(qv, sv);
      if (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(codes, _mm_set1_epi8(3)))) & B::kLetters) break;
      const __m128i pair = _mm_or_si128(_mm_slli_epi16(qv, 2), sv);  // q * 4 + s, q < 4 so no carry
      const typename B::V p = B::sums(_mm_shuffle_epi8(t_->bases, pair));  // p[j] = h at step g + j, minus h
      const uint32_t dies = B::below(p, B::clamp(-X_ - h));
      const uint32_t live = dies ? (dies & (0u - dies)) - 1 : ~0u;  // steps before the first below -X
      if (B::above(p, B::clamp(best - h)) & live) {
        int value, j;
        B::first_highest(p, dies ? __builtin_ctz(dies) / 2 : k, value, j);
        raise_best(h + value, s, g + j, qi + j * step, si + j * step);
      }
      if (dies) return false;
      h += B::total(p);
    }
    return true;
  }

  // Best becomes `score`, reached on shift s at step g on the pair (qi, si).
  void raise_best(int64_t score, int64_t s, int64_t g, int64_t qi, int64_t si) {
    best = score;
    pos1 = kRight ? qi + 1 : qi;
    pos2 = kRight ? si + 1 : si;
    step_best_ = g;
    shift_best_ = s;
  }


  // The byte row of query letter q; false when a score does not fit a byte.
  bool make_row(uint8_t q) {
    const int64_t* m = M_[q];
    int8_t* row = rows_[q];
    uint64_t out = 0;
    for (int c = 0; c < 32; ++c) {
      out |= static_cast<uint64_t>(m[c]) + 128 > 255;
      row[c] = static_cast<int8_t>(m[c]);
    }
    if (out) return false;
    have_rows_ |= uint32_t{1} << q;
    return true;
  }

  // The index of the first run from run i on that raises best or reaches n when walked (every run
  // before it dies without changing anything); 2 * delta + 1 when all of them die; i itself when
  // the lanes cannot decide (then run i is walked by the scalar code).
  int64_t first_deciding_run(int64_t i) {
    ByteLanes st;
    int64_t decided;
    return begin_deciding(i, st, decided) ? walk_bytes(st) : decided;
  }

  // Once per call: the lanes' letter order (kLaneTables), and whether no run
  // of the call can meet a pair outside the texts or on the self diagonal, nor read a window outside
  // the subject, before n (then every lane of every walk ends at n: uniform_).
  void prepare() {
    prepared_ = true;
    const LaneTable& t = kLaneTables[delta_];
    perm_ = _mm_load_si128(reinterpret_cast<const __m128i*>(kRight ? t.right : t.left));
    const int64_t g_min = kRight ? 0 : 1;  // the first step of any run
    const bool windows = kRight ? b_ - delta_ >= 0 && b_ + n_ - 1 - delta_ + kLanes - 1 < ls_
                                : b_ - (n_ - 1) - delta_ >= 0 && b_ - 1 - delta_ + kLanes - 1 < ls_;
    const bool self = same_ && a_ - b_ <= delta_ && b_ - a_ <= delta_;
    uniform_ = windows && !self && t_->costs_ok && fail_step(-delta_, g_min) >= n_ && fail_step(delta_, g_min) >= n_;
  }

  // The scores of the window's letters against query letter q, lane by lane; false when a score
  // does not fit a byte (then the lanes are given up for the call).
  bool score_window(uint8_t q, const uint8_t* w, __m128i& out) {
    const __m128i letters = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), perm_);
    if (bases_ok_ && q < 4 && !_mm_movemask_epi8(_mm_cmpgt_epi8(letters, _mm_set1_epi8(3)))) {
      out = _mm_shuffle_epi8(t_->bases, _mm_add_epi8(letters, _mm_set1_epi8(static_cast<char>(4 * q))));
      return true;
    }
    if (!(have_rows_ >> q & 1) && !make_row(q)) {
      vector_ok_ = false;
      return false;
    }
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(rows_[q]));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(rows_[q] + 16));
    out = _mm_blendv_epi8(_mm_shuffle_epi8(lo, letters), _mm_shuffle_epi8(hi, letters),
                          _mm_slli_epi16(letters, 3));  // codes 16..31 from the upper half
    return true;
  }

  // Every lane ends at n: no per-lane end, a walk of n - g0 steps at most.
  __attribute__((noinline)) int64_t uniform_lanes(int64_t i, int64_t g0, int64_t floor) {
    const int64_t last = 2 * delta_;
    const Lanes zero = splat(0), below = splat(static_cast<int16_t>(floor));
    // Scores below floor - 128 die on the first pair either way: floor - 129 keeps them in 16 bits.
    Lanes h = maximum(t_->hop_costs(open_, ext_, shift_best_), splat(static_cast<int16_t>(floor - 129)));
    Lanes alive = t_->runs_from(i);
    const int64_t step = kRight ? 1 : -1;
    const uint8_t* q = query_ + (kRight ? a_ + g0 : a_ - g0);
    const uint8_t* w = subject_ + (kRight ? b_ + g0 - delta_ : b_ - g0 - delta_);
    Lanes raised_any = zero;  // lanes that raised best
    // Two steps between the tests of the end (lanes past an event or a death do not matter).
    for (int64_t k = g0; k < n_;) {
      for (int twice = 0; twice < 2 && k < n_; ++twice, ++k, q += step, w += step) {
        __m128i pick;
        if (!score_window(*q, w, pick)) return i;
        h = add(h, widen(pick));
        const Lanes dead = greater(below, h);
        const Lanes raised = but_not(greater(h, zero), dead);
        raised_any = either(raised_any, both(alive, raised));
        alive = but_not(alive, either(dead, raised));
      }
      const uint32_t events = bits(raised_any);
      if ((bits(alive) & ((events & (0u - events)) - 1)) == 0) return events ? __builtin_ctz(events) : last + 1;
    }
    const uint32_t events = bits(either(raised_any, alive));  // the lanes alive reached n
    return events ? __builtin_ctz(events) : last + 1;
  }

  // uniform_lanes on byte lanes, for floor in [-127, 0]: a live lane holds a value in [floor, 0]
  // and a step adds a byte score, so a sum that saturates at -128 is below floor and one that
  // saturates at 127 is above 0, as the exact sums are.  Lanes that start below floor - 127 die
  // on their first pair whatever it scores and start dead.  Sets up st for walk_bytes; false when
  // another lane's start does not fit a byte (then the 16-bit lanes walk).
  bool begin_bytes(int64_t i, int64_t g0, int64_t floor, ByteLanes& st) {
    // After the first run (best on shift 0, lanes from run 1) from the call's tables.
    const Lanes start = shift_best_ == 0 ? t_->hop0 : t_->hop_costs(open_, ext_, shift_best_);
    const Lanes runs = i == 1 ? t_->runs1 : t_->runs_from(i);
    const Lanes live = but_not(runs, greater(splat(static_cast<int16_t>(floor - 127)), start));
    if (bits(both(live, either(greater(splat(-128), start), greater(start, splat(127)))))) return false;
    st.alive = bits(live);
    st.raised_any = 0;
    st.h = to_bytes(start);
    st.below = _mm_set1_epi8(static_cast<char>(floor));
    st.i = i;
    st.k = g0;
    st.q = query_ + (kRight ? a_ + g0 : a_ - g0);
    st.w = subject_ + (kRight ? b_ + g0 - delta_ : b_ - g0 - delta_);
    return true;
  }

 public:
  // The byte lanes' walk from st to their decision.
  __attribute__((noinline)) int64_t walk_bytes(ByteLanes& st) {
    const int64_t last = 2 * delta_;
    uint32_t alive = st.alive, raised_any = st.raised_any;
    __m128i h = st.h;
    const __m128i below = st.below;
    const int64_t step = kRight ? 1 : -1;
    const uint8_t* q = st.q;
    const uint8_t* w = st.w;
    // Two steps of bases from one window read: the next step's letters lie one further along
    // (lane letters at most 2 * delta + 1 <= 15 apart); the left walk reads from the next step's window.
    const __m128i one = _mm_set1_epi8(1);
    const __m128i first_letters = kRight ? perm_ : _mm_add_epi8(perm_, one);
    const __m128i next_letters = kRight ? _mm_add_epi8(perm_, one) : perm_;
    auto advance = [&](__m128i pick) {
      h = _mm_adds_epi8(h, pick);
      const uint32_t dead = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(below, h)));
      const uint32_t raised = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(h, _mm_setzero_si128())));
      raised_any |= alive & raised;
      alive &= ~(dead | raised);
    };
    auto decided = [&] { return (alive & ((raised_any & (0u - raised_any)) - 1)) == 0; };
    if (decided()) return raised_any ? __builtin_ctz(raised_any) : last + 1;  // as the two-sided walk may leave it
    const int64_t n = n_;
    const __m128i* rows = t_->base_rows;
    for (int64_t k = st.k; k < n;) {
      while (bases_ok_ && k + 1 < n) {
        const unsigned q0 = q[0], q1 = q[step];
        if ((q0 | q1) >= 4) break;
        const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRight ? w : w - 1));
        if (!bytes_round<Bytes16>(letters, first_letters, next_letters, rows[q0], rows[q1], below, h, alive,
                                  raised_any))
          break;
        k += 2;
        q += 2 * step;
        w += 2 * step;
        if (decided()) return raised_any ? __builtin_ctz(raised_any) : last + 1;
      }
      // Two steps (one at the end) that meet other codes.
      for (int twice = 0; twice < 2 && k < n; ++twice, ++k, q += step, w += step) {
        __m128i pick;
        if (!score_window(*q, w, pick)) return st.i;
        advance(pick);
      }
      if (decided()) return raised_any ? __builtin_ctz(raised_any) : last + 1;
    }
    const uint32_t events = raised_any | alive;  // the lanes alive reached n
    return events ? __builtin_ctz(events) : last + 1;
  }

 private:

  // Lanes cut by the texts' ends or the self rule: each lane ends at its own step.
  __attribute__((noinline)) int64_t cut_lanes(int64_t i, int64_t g0, int64_t floor) {
    const int64_t last = 2 * delta_;
    alignas(32) int16_t count[kLanes], score[kLanes], ends[kLanes], live[kLanes];
    int64_t steps = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
      count[lane] = score[lane] = ends[lane] = live[lane] = 0;
      if (lane > last || lane < i) continue;
      const int64_t s = shift_at(lane);
      const int64_t fail_at = fail_step(s, g0);
      const int64_t c = std::min(n_, fail_at) - g0;
      int64_t d = open_ + ext_ * (s > shift_best_ ? s - shift_best_ : shift_best_ - s);
      if (d > 256) return i;
      d = std::max(d, floor - 129);  // the lane dies on its first pair either way
      count[lane] = static_cast<int16_t>(c);
      score[lane] = static_cast<int16_t>(d);
      ends[lane] = fail_at >= n_ ? -1 : 0;
      live[lane] = -1;
      steps = std::max(steps, c);
    }
    // Subject letters of the window at the step: first and last position read over the walk.
    if (steps > 0) {
      const int64_t first = kRight ? b_ + g0 - delta_ : b_ - (g0 + steps - 1) - delta_;
      const int64_t final = kRight ? b_ + g0 + steps - 1 - delta_ + kLanes - 1 : b_ - g0 - delta_ + kLanes - 1;
      if (first < 0 || final >= ls_) return i;
    }
    Lanes left = load_lanes(count), h = load_lanes(score), reach = load_lanes(ends), alive = load_lanes(live);
    const Lanes one = splat(1), zero = splat(0), below = splat(static_cast<int16_t>(floor));
    Lanes k = zero;
    const int64_t step = kRight ? 1 : -1;
    const uint8_t* q = query_ + (kRight ? a_ + g0 : a_ - g0);
    const uint8_t* w = subject_ + (kRight ? b_ + g0 - delta_ : b_ - g0 - delta_);
    uint32_t events = 0;
    for (;;) {
      const Lanes going = greater(left, k);
      events |= bits(both(but_not(alive, going), reach));
      alive = both(alive, going);
      if ((bits(alive) & ((events & (0u - events)) - 1)) == 0) break;
      __m128i pick;
      if (!score_window(*q, w, pick)) return i;
      h = add(h, widen(pick));
      const Lanes dead = greater(below, h);
      const Lanes raised = but_not(greater(h, zero), dead);
      events |= bits(both(alive, raised));
      alive = but_not(alive, either(dead, raised));
      k = add(k, one);
      q += step;
      w += step;
    }
    return events ? __builtin_ctz(events) : last + 1;
  }

  const int64_t (*M_)[32];
  const uint8_t* query_;
  const uint8_t* subject_;
  int64_t a_, b_, lq_, ls_, n_, X_, open_, ext_, delta_;
  bool same_;
  int64_t step_best_ = 0, shift_best_ = 0;
  bool vector_ok_ = true;
  bool prepared_ = false, uniform_ = false;  // prepare() has run; its finding
  __m128i perm_;                             // lane -> letter of the window
  const CallTables* t_;
  bool bases_ok_;  // t_->bases_ok
  uint32_t have_rows_ = 0;
  alignas(16) int8_t rows_[32][32];
};

template <bool kRight>
void greedy_lanes_walk(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
                       int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t lq,
                       int64_t ls, bool same) {
  const int64_t n = std::min(window1, window2) - sc.delta;
  if (n <= 0) return;
  if (sc.delta < 0 || sc.delta > kMaxDelta) {
    greedy_extension_reference<kRight>(sc, query, a, window1, subject, b, window2, X, best, pos1, pos2, lq, ls, same);
    return;
  }
  const CallTables t(sc);
  Walk<kRight> w(sc, query, a, subject, b, n, X, best, pos1, pos2, lq, ls, same, t);
  w.walk_all();
  best = w.best;
  pos1 = w.pos1;
  pos2 = w.pos2;
}

#if defined(__AVX2__)
// The byte lanes of both sides of one alignment walked together, the left side's in the low half of
// each vector and the right side's in the high half, two steps of bases a round as in
// Walk::walk_bytes, until both sides have decided, or a round would meet a code other than a base
// in either side's letters, or reach either side's n.  Per lane and step the sums and events are
// those of the one-sided walk, and a decision once made stays (the lanes before the first that
// raised best are out for good, and no lane comes back), so a side that decided early may walk on
// with the other, and the one-sided walk (Walk::walk_bytes) that each side goes on with finds the
// same decision.
inline void walk_bytes_pair(const __m128i* rows, __m128i perm_l, __m128i perm_r, ByteLanes& l, int64_t nl, ByteLanes& r,
                            int64_t nr) {
  const __m256i below = _mm256_setr_m128i(l.below, r.below);
  __m256i h = _mm256_setr_m128i(l.h, r.h);
  // The left walk reads from its next step's window, the right walk from its own.
  const __m256i perm = _mm256_setr_m128i(perm_l, perm_r);
  const __m256i first_letters = _mm256_add_epi8(perm, _mm256_setr_m128i(_mm_set1_epi8(1), _mm_setzero_si128()));
  const __m256i next_letters = _mm256_add_epi8(perm, _mm256_setr_m128i(_mm_setzero_si128(), _mm_set1_epi8(1)));
  uint32_t alive = l.alive | r.alive << 16, raised_any = l.raised_any | r.raised_any << 16;
  int64_t kl = l.k, kr = r.k;
  const uint8_t *ql = l.q, *qr = r.q, *wl = l.w, *wr = r.w;
  // Rounds of two steps that stay before both sides' n.
  int64_t rounds = std::min((nl - kl) / 2, (nr - kr) / 2), done = 0;
  for (; done < rounds; ++done) {
    const unsigned l0 = ql[0], l1 = ql[-1], r0 = qr[0], r1 = qr[1];
    if ((l0 | l1 | r0 | r1) >= 4) break;
    const __m256i letters =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(wr), reinterpret_cast<const __m128i*>(wl - 1));
    const __m256i row0 = _mm256_setr_m128i(rows[l0], rows[r0]), row1 = _mm256_setr_m128i(rows[l1], rows[r1]);
    if (!bytes_round<Bytes32>(letters, first_letters, next_letters, row0, row1, below, h, alive, raised_any)) break;
    ql -= 2;
    wl -= 2;
    qr += 2;
    wr += 2;
    // Both sides have decided when the first lane of each half that is alive or raised best is not
    // alive (lanes are alive or raised, never both).  Lane 15 of a half is never a run: with it set,
    // x - 0x00010001 borrows within each half, and x & ~(x - 0x00010001) is each half's first lane.
    const uint32_t x = alive | raised_any | 0x80008000u;
    if ((x & ~(x - 0x00010001u) & alive) == 0) {
      ++done;
      break;
    }
  }
  kl += 2 * done;
  kr += 2 * done;
  l.h = _mm256_castsi256_si128(h);
  r.h = _mm256_extracti128_si256(h, 1);
  l.alive = alive & 0xFFFFu;
  r.alive = alive >> 16;
  l.raised_any = raised_any & 0xFFFFu;
  r.raised_any = raised_any >> 16;
  l.k = kl;
  l.q = ql;
  l.w = wl;
  r.k = kr;
  r.q = qr;
  r.w = wr;
}
#endif

// Both sides of one alignment: exactly greedy_lanes_walk<false> on `left` and
// greedy_lanes_walk<true> on `right`.  Each side walks its first run, then the lanes of the runs
// after it (both sides' together where both have byte lanes), and each side finishes alone.
inline void greedy_lanes_pair(const Scoring& sc, const uint8_t* query, const uint8_t* subject, int64_t lq, int64_t ls,
                              bool same, int64_t X, GreedySide& left, GreedySide& right) {
  const int64_t delta = sc.delta;
  const int64_t nl = std::min(left.window1, left.window2) - delta, nr = std::min(right.window1, right.window2) - delta;
  if (nl <= 0 || nr <= 0 || delta < 0 || delta > kMaxDelta) {
    greedy_lanes_walk<false>(sc, query, left.a, left.window1, subject, left.b, left.window2, X, left.best, left.pos1,
                             left.pos2, lq, ls, same);
    greedy_lanes_walk<true>(sc, query, right.a, right.window1, subject, right.b, right.window2, X, right.best,
                            right.pos1, right.pos2, lq, ls, same);
    return;
  }
  // The right side's first letters load while the left side walks (the query letters of a chain
  // are often no longer cached).
  __builtin_prefetch(query + right.a);
  __builtin_prefetch(query + right.a + 15);
  const CallTables t(sc);
  Walk<false> wl(sc, query, left.a, subject, left.b, nl, X, left.best, left.pos1, left.pos2, lq, ls, same, t);
  Walk<true> wr(sc, query, right.a, subject, right.b, nr, X, right.best, right.pos1, right.pos2, lq, ls, same, t);
  const int64_t last = 2 * delta;
  int64_t il = wl.first_run() ? last + 1 : 1, ir = wr.first_run() ? last + 1 : 1;  // the next run of each side
  ByteLanes sl, sr;
  const bool lanes_l = il <= last && wl.vector_ok() && wl.begin_deciding(il, sl, il);
  const bool lanes_r = ir <= last && wr.vector_ok() && wr.begin_deciding(ir, sr, ir);
#if defined(__AVX2__)
  if (lanes_l && lanes_r && t.bases_ok) walk_bytes_pair(t.base_rows, wl.perm(), wr.perm(), sl, nl, sr, nr);
#endif
  if (lanes_l) il = decided_bytes(sl) ? decision(sl, last) : wl.walk_bytes(sl);
  if (lanes_r) ir = decided_bytes(sr) ? decision(sr, last) : wr.walk_bytes(sr);
  if (il <= last) wl.walk_from(il, wl.hop_start(il));
  if (ir <= last) wr.walk_from(ir, wr.hop_start(ir));
  left.best = wl.best;
  left.pos1 = wl.pos1;
  left.pos2 = wl.pos2;
  right.best = wr.best;
  right.pos1 = wr.pos1;
  right.pos2 = wr.pos2;
}

}  // namespace
}  // namespace dorv
