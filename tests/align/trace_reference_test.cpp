// A second, deliberately plain traceback over full score grids (the rules written out once more:
// far-end tie to the pair state, gap-state tests in the order open-longer, open-shorter,
// extend-longer, extend-shorter, border run, replay stop) compared op for op with the engine on
// random stretches of a two-letter alphabet, where ties are everywhere.  Re-scoring the columns
// cannot catch a wrong tie rule; this can.
#include "align/banded_vector.h"
#include "align/trace_fill.h"
#include "align/trace_fixture.h"

namespace trace_test {
namespace {
using dorv::kTraceBetween;
using dorv::kTraceLeft;
using dorv::kTraceRight;

class TraceReference : public TraceWorld {
 protected:
  void engine_matches_plain_traceback();
};

// Ops in text order (1, 2 pairs (2 next to a gap), 3/4 opening with a query/subject letter, 5/6
// extension); *warn is 0, or the warning the trace would raise.
std::vector<int> ref_ops(dorv::TraceVariant v, const uint8_t* q, int64_t p1, int64_t n1, const uint8_t* s, int64_t p2,
                         int64_t n2, int* warn) {
  *warn = 0;
  std::vector<int> out;
  if (n1 < 0 || n2 < 0) return out;
  if (n1 == 0 && n2 == 0) return out;
  const int64_t e = dorv_test::g_settings.scoring.delta + 1, D = std::abs(n1 - n2);
  if (v != kTraceBetween && D > e) return out;
  if (v == kTraceLeft && (n1 == 0 || n2 == 0)) return out;
  GridScores g = grid_scores(v, q, p1, n1, s, p2, n2);
  const int64_t open = dorv_test::g_settings.scoring.gap_open, ext = dorv_test::g_settings.scoring.gap_ext;
  const bool qlong = n1 >= n2;
  const int64_t lo = -e, hi = v == kTraceBetween ? D + e : e;
  auto in_band = [&](int64_t i, int64_t j) {
    if (i < 0 || j < 0) return false;
    int64_t d = qlong ? i - j : j - i;
    return d >= lo && d <= hi;
  };
  auto sig = [&](int64_t i, int64_t j) {
    int64_t a = v == kTraceLeft ? p1 - i : p1 + i - 1;
    int64_t b = v == kTraceLeft ? p2 - j : p2 + j - 1;
    return dorv_test::g_settings.scoring.matrix[q[a]][s[b]];
  };
  std::vector<int> ops;  // traceback order
  int64_t i = n1, j = n2;
  bool pair = g.m(n1, n2) >= g.g(n1, n2);
  if (v == kTraceLeft) {
    ops.push_back(1);
    i = n1 - 1;
    j = n2 - 1;
  }
  bool ok = true;
  while (std::min(i, j) > 0) {
    if (pair) {
      int64_t sc = sig(i, j);
      if (g.m(i, j) == sc + g.m(i - 1, j - 1))
        ops.push_back(1);
      else if (g.m(i, j) == sc + g.g(i - 1, j - 1)) {
        ops.push_back(2);
        pair = false;
      } else {
        *warn = 1;
        ok = false;
        break;
      }
      --i;
      --j;
    } else {
      // P gives back a letter of the longer side
      int64_t Pi = qlong ? i - 1 : i, Pj = qlong ? j : j - 1;
      int64_t Qi = qlong ? i : i - 1, Qj = qlong ? j - 1 : j;
      int opP = qlong ? 3 : 4, opQ = qlong ? 4 : 3;
      int64_t val = g.g(i, j);
      bool hp = in_band(Pi, Pj), hq = in_band(Qi, Qj);
      if (hp && val == g.m(Pi, Pj) + open) {
        ops.push_back(opP);
        pair = true;
        i = Pi;
        j = Pj;
      } else if (hq && val == g.m(Qi, Qj) + open) {
        ops.push_back(opQ);
        pair = true;
        i = Qi;
        j = Qj;
      } else if (hp && val == g.g(Pi, Pj) + ext) {
        ops.push_back(opP + 2);
        i = Pi;
        j = Pj;
      } else if (hq && val == g.g(Qi, Qj) + ext) {
        ops.push_back(opQ + 2);
        i = Qi;
        j = Qj;
      } else {
        *warn = 2;
        ok = false;
        break;
      }
    }
  }
  if (ok && i + j > 0) {
    int64_t gg = i + j;
    int extop = i > 0 ? 5 : 6, openop = i > 0 ? 3 : 4;
    for (int64_t k = 1; k < gg; ++k) ops.push_back(extop);
    ops.push_back(openop);
  }
  if (v == kTraceLeft) return ops;  // already in text order
  if (!ok) return out;
  int64_t a = p1, b = p2;
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (a >= p1 + n1 && b >= p2 + n2) break;
    out.push_back(*it);
    if (*it <= 2) {
      ++a;
      ++b;
    } else if (*it == 3 || *it == 5)
      ++a;
    else
      ++b;
  }
  return out;
}

// The engine's fills in turn: the scalar one, and the vector variants (the AVX-512 one takes the
// narrow fill for the stretches of at most 32 cells a row).
TEST_F(TraceReference, EngineMatchesPlainTracebackOpForOp) {
  for (const dorv::KernelVariant kernel :
       {dorv::KernelVariant::kScalar, dorv::KernelVariant::kAvx2, dorv::KernelVariant::kAvx512}) {
    if (!dorv::kernel_variant_supported(kernel)) continue;
    SCOPED_TRACE(dorv::kernel_variant_name(kernel));
    dorv_test::g_settings.scoring.trace_kernel = kernel;
    engine_matches_plain_traceback();
  }
}

void TraceReference::engine_matches_plain_traceback() {
  std::mt19937_64 rng(77);
  testing::internal::CaptureStderr();
  int64_t diffs = 0, warns = 0, total = 0;
  for (int iter = 0; iter < 60000; ++iter) {
    const auto v = static_cast<dorv::TraceVariant>(iter % 3);
    dorv_test::g_settings.scoring.delta = static_cast<int64_t>(rng() % 5);
    // scoring that makes ties common
    int mode = iter % 4;
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 32; ++y) {
        int64_t sc = score_of(x, y);
        if (mode == 1) sc = (dorv::base_of(x) == dorv::base_of(y)) ? 4 : -4;
        if (mode == 2) sc = (dorv::base_of(x) == dorv::base_of(y)) ? 2 : -2;
        dorv_test::g_settings.scoring.matrix[x][y] = sc;
      }
    dorv::prepare_trace_scores(dorv_test::g_settings.scoring);
    dorv_test::g_settings.scoring.gap_open = mode == 2 ? -4 : -16;
    dorv_test::g_settings.scoring.gap_ext = mode == 2 ? -2 : (mode == 3 ? -8 : -4);
    const int64_t e = dorv_test::g_settings.scoring.delta + 1;
    int64_t n1 = static_cast<int64_t>(rng() % 30), n2;
    if (v == kTraceBetween)
      n2 = static_cast<int64_t>(rng() % 30);
    else
      n2 = std::max<int64_t>(0, n1 + static_cast<int64_t>(rng() % (2 * e + 3)) - e - 1);
    auto base = random_text(rng, 120);
    for (auto& c : base) c = c % 2;  // two letters: many ties
    auto other = mutate(rng, base, 30, 15);
    other.resize(120, 0);
    for (auto& c : other) c = c % 2;
    const bool self = rng() % 4 == 0;
    const uint8_t* q = base.data();
    const uint8_t* s = self ? base.data() : other.data();
    int64_t p1 = v == kTraceLeft ? 45 : 5, p2 = p1 + static_cast<int64_t>(rng() % 7) - 3;
    int w = 0;
    auto want = ref_ops(v, q, p1, n1, s, p2, n2, &w);
    auto got = stretch_ops(v, q, p1, n1, s, p2, n2);
    ++total;
    if (w) ++warns;
    if (want != got) {
      ++diffs;
      if (diffs < 5) {
        std::string a, b;
        for (int o : want) a += char('0' + o);
        for (int o : got) b += char('0' + o);
        ADD_FAILURE() << "iter " << iter << " v " << v << " n1 " << n1 << " n2 " << n2 << " d "
                      << dorv_test::g_settings.scoring.delta << " self " << self << " mode " << mode << "\nwant " << a
                      << "\ngot  " << b;
      }
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(diffs, 0) << "of " << total << " stretches (" << warns << " with a warning)";
}
}  // namespace
}  // namespace trace_test
