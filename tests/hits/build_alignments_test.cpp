// The alignment builder on constructed chains: closing runs, thresholds, the entropy filter,
// overlapping tuples, the -O rule and RESOLVE_OVERLAPS.
//
// Most fixtures are made of designed segments inside fillers that never match (A in the query,
// C in the subject), so that every extension score can be worked out by hand.
#include <gtest/gtest.h>

#include <random>

#include "align/kernels.h"
#include "build_support.h"
#include "common/result_stream.h"
#include "hits/build.h"
#include "sequence/derive.h"
#include "sequence/derive_entropy.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;
using dorv_test::text_of;

namespace build_test {
namespace {

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_for_tests();
    g_settings.opt.min_entropy = 2.8;
  }
};

// A tuple of the chain form from its query start, subject start and size.
std::vector<int64_t> tup(int64_t qstart, int64_t sstart, int64_t size, int64_t D) {
  return {sstart + size, sstart - qstart + D, size};
}

struct Texts {
  std::vector<uint8_t> q, s;
};

// Query and subject built from pieces: equal segments appear in both, fillers differ.
struct Builder {
  std::string q, s;
  Builder& fill(size_t n) {
    q += std::string(n, 'A');
    s += std::string(n, 'C');
    return *this;
  }
  Builder& same(const std::string& seg) {
    q += seg;
    s += seg;
    return *this;
  }
  Texts done() const { return {codes(q), codes(s)}; }
};

const std::string kP20 = "GATTCAGCTAGGCTTACGAT";  // flank that the extensions find
const std::string kT10 = "CCTGAGTACA";
const std::string kT30 = "TGCATCGGATACCTAGTTGCAGACTGATCG";

int64_t run(Texts& t, FeatureBox& box, const std::vector<std::vector<int64_t>>& tuples) {
  TupleList* chain = box.add_chain(tuples);
  build_alignments(chain, text_of(t.q, 0), text_of(t.s, 1), &box.f);
  EXPECT_EQ(chain->first, nullptr);  // every tuple taken or freed
  return box.nb_ma();
}

TEST_F(BuildTest, SingleTupleIsExtendedWhateverItsOwnScore) {
  // P20 + T10 at 100: the tuple scores 50, the left extension adds 100 (not a full window: 120 <
  // W), the right side is full and finds nothing.
  Texts t = Builder().fill(100).same(kP20).same(kT10).fill(300).done();
  const int64_t D = t.q.size();
  for (int64_t threshold : {49, 60, 149}) {
    FeatureBox box(D, threshold);
    ASSERT_EQ(run(t, box, {tup(120, 120, 10, D)}), 1) << threshold;
    const MA* m = box.f.ma_first;
    EXPECT_EQ(m->score, 150);
    EXPECT_EQ(m->left1, 100);
    EXPECT_EQ(m->left2, 100);
    EXPECT_EQ(m->right1, 130);
    EXPECT_EQ(m->right2, 130);
    EXPECT_EQ(m->tuples->diag, 0);
    EXPECT_EQ(m->tuples->end, 130);
    EXPECT_EQ(box.f.counts.nb_align_detected, 1);
  }
}

TEST_F(BuildTest, ScoreEqualToTheThresholdIsRejected) {
  Texts t = Builder().fill(100).same(kP20).same(kT10).fill(300).done();
  const int64_t D = t.q.size();
  struct Case {
    int64_t threshold;
    int expected;
  } cases[] = {{149, 1}, {150, 0}, {151, 0}};
  for (const auto& c : cases) {
    FeatureBox box(D, c.threshold);
    EXPECT_EQ(run(t, box, {tup(120, 120, 10, D)}), c.expected) << c.threshold;
  }
}

TEST_F(BuildTest, FullSidesAreScoredByTheBandedProgrammeAfterTheGreedyEstimate) {
  // Both sides full: P20 on the left (found by both routines), fillers on the right.
  Texts t = Builder().fill(300).same(kP20).same(kT30).fill(300).done();
  const int64_t D = t.q.size();
  FeatureBox box(D, 0);
  ASSERT_EQ(run(t, box, {tup(320, 320, 30, D)}), 1);
  EXPECT_EQ(box.f.ma_first->score, 250);
  EXPECT_EQ(box.f.ma_first->left1, 300);
  EXPECT_EQ(box.f.ma_first->right1, 350);
}

TEST_F(BuildTest, EntropyEqualToTheMinimumIsRejected) {
  // The filter reads right - left + 1 letters: the alignment and the letter after it.
  Texts t = Builder().fill(100).same(kP20).same(kT10).fill(300).done();
  const int64_t D = t.q.size();
  const double eq = Entropy(t.q.data(), 100, 31, 3), es = Entropy(t.s.data(), 100, 31, 3);
  ASSERT_NE(eq, Entropy(t.q.data(), 100, 30, 3));
  struct Case {
    double min_entropy;
    int expected;
  } cases[] = {
      {std::min(eq, es) - 1e-9, 1},
      {std::min(eq, es), 0},
      {std::max(eq, es), 0},
  };
  for (const auto& c : cases) {
    g_settings.opt.min_entropy = c.min_entropy;
    FeatureBox box(D, 0);
    EXPECT_EQ(run(t, box, {tup(120, 120, 10, D)}), c.expected) << c.min_entropy;
  }
}

TEST_F(BuildTest, EntropyStretchStopsAtTheEndOfTheWholeStoredText) {
  // The alignment ends at the last letter of both stored texts (their extents); the byte after
  // them is outside the stores and must not be read.
  Builder b = Builder().fill(100).same(kP20).same(kT10);
  std::vector<uint8_t> q = codes(b.q + "G"), s = codes(b.s + "G");
  const int64_t n = b.q.size();
  const double e30 = Entropy(q.data(), 100, 30, 3);
  ASSERT_NE(e30, Entropy(q.data(), 100, 31, 3));
  for (double min : {e30 - 1e-9, e30}) {
    g_settings.opt.min_entropy = min;
    FeatureBox box(n, 0);
    TupleList* chain = box.add_chain({tup(120, 120, 10, n)});
    build_alignments(chain, text_of(q.data(), n, 0), text_of(s.data(), n, 1), &box.f);
    EXPECT_EQ(box.nb_ma(), min < e30 ? 1 : 0);
  }
}

TEST_F(BuildTest, RunEndingBeforeTheLastTupleNeedsItsOwnScoreAboveTheThreshold) {
  // T1 = P20 + T10 at 100 (own score 50, extended 150), T2 = T30 at 430 (150): too far to join.
  Texts t = Builder().fill(100).same(kP20).same(kT10).fill(300).same(kT30).fill(100).done();
  const int64_t D = t.q.size();
  struct Case {
    int64_t threshold;
    int expected;
    int64_t first_score, first_left;
  } cases[] = {
      {60, 1, 150, 430},  // T1 freed without extension; T2 is the last run
      {40, 2, 150, 100},  // T1 closed with its extension, then T2
  };
  for (const auto& c : cases) {
    FeatureBox box(D, c.threshold);
    ASSERT_EQ(run(t, box, {tup(120, 120, 10, D), tup(430, 430, 30, D)}), c.expected);
    EXPECT_EQ(box.f.ma_first->score, c.first_score);
    EXPECT_EQ(box.f.ma_first->left1, c.first_left);
  }
}

TEST_F(BuildTest, WeakerTupleThatCannotJoinStandsAlone) {
  // A = T30 at 100 (150), B = P20 + T10 at 430 (own score 50): B < A.
  Texts t = Builder().fill(100).same(kT30).fill(300).same(kP20).same(kT10).fill(100).done();
  const int64_t D = t.q.size();
  struct Case {
    int64_t threshold;
    int expected;
    int64_t first_left;
  } cases[] = {
      {60, 1, 100},  // B at most the threshold: dropped without extension
      {40, 2, 430},  // B closed alone first (its extension included), then A's run
  };
  for (const auto& c : cases) {
    FeatureBox box(D, c.threshold);
    ASSERT_EQ(run(t, box, {tup(100, 100, 30, D), tup(450, 450, 10, D)}), c.expected);
    EXPECT_EQ(box.f.ma_first->left1, c.first_left);
    EXPECT_EQ(box.f.ma_first->score, 150);
  }
}

TEST_F(BuildTest, OverlappingTuplesAreChargedAndTrimmed) {
  // X = q[0,20) against s[0,20), Y = q[18,40) against s[19,41): g1 = -2, g2 = -1.  The texts end
  // with the alignment, so the extensions add nothing.
  std::string qs = random_dna(40, 21);
  qs[19] = qs[18];
  std::string ss = qs.substr(0, 20) + qs.substr(19);
  Texts t{codes(qs), codes(ss)};
  const int64_t D = 40;
  g_settings.opt.min_entropy = 0;
  FeatureBox box(D, 0);
  TupleList* chain = box.add_chain({tup(0, 0, 20, D), tup(18, 19, 22, D)});
  const int64_t link =
      link_score(chain->first, chain->first->next, 0, {text_of(t.q.data(), 40, 0), text_of(t.s.data(), 41, 1)}, &box.f);
  EXPECT_EQ(link, -2 * 5 + g_settings.scoring.gap_open + 1 * g_settings.scoring.gap_ext);
  build_alignments(chain, text_of(t.q.data(), 40, 0), text_of(t.s.data(), 41, 1), &box.f);
  ASSERT_EQ(box.nb_ma(), 1);
  const MA* m = box.f.ma_first;
  EXPECT_EQ(m->score, 100 + 110 + link);
  EXPECT_EQ(m->left1, 0);
  EXPECT_EQ(m->left2, 0);
  EXPECT_EQ(m->right1, 40);
  EXPECT_EQ(m->right2, 41);
  const Tuple* x = m->tuples;
  const Tuple* y = x->next;
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(std::vector<int64_t>({x->end, x->diag, x->size}), std::vector<int64_t>({18, 0, 18}));
  EXPECT_EQ(std::vector<int64_t>({y->end, y->diag, y->size}), std::vector<int64_t>({41, 1, 20}));
}

TEST_F(BuildTest, ResolveOverlapsTrimsBothTuples) {
  const int64_t D = 0;
  struct Case {
    std::vector<int64_t> x, y, x_after, y_after;
  } cases[] = {
      // no overlap: unchanged
      {{20, 0, 10}, {30, 0, 5}, {20, 0, 10}, {30, 0, 5}},
      // subject overlap of 3 on the same diagonal
      {{20, 0, 10}, {25, 0, 8}, {17, 0, 7}, {25, 0, 5}},
      // overlap larger than X: X ends at its old start with size 0; Y loses the overlap
      {{20, 0, 4}, {30, 0, 16}, {16, 0, 0}, {30, 0, 10}},
      // query overlap 7 larger than Y: Y keeps size 0
      {{20, 0, 10}, {18, 2, 3}, {13, 0, 3}, {18, 2, 0}},
  };
  for (const auto& c : cases) {
    Tuple x{nullptr, c.x[0], c.x[1], c.x[2]}, y{nullptr, c.y[0], c.y[1], c.y[2]};
    RESOLVE_OVERLAPS(&x, &y, D);
    EXPECT_EQ(std::vector<int64_t>({x.end, x.diag, x.size}), c.x_after);
    EXPECT_EQ(std::vector<int64_t>({y.end, y.diag, y.size}), c.y_after);
  }
}

TEST_F(BuildTest, ResolveOverlapsReportsABackwardPairOnStandardError) {
  Tuple x{nullptr, 50, 3, 10}, y{nullptr, 30, 3, 5};
  std::string results;
  result_stream_capture(&results);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RESOLVE_OVERLAPS(&x, &y, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  result_stream_capture(nullptr);
  EXPECT_EQ(err,
            "* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n"
            "\t tuple : [(       37,       47),(       40,       50)] \t diag :         3 \t size :        10 \n"
            "\t tuple : [(       22,       27),(       25,       30)] \t diag :         3 \t size :         5 \n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(results, "");
  EXPECT_EQ(x.end, 50);
  EXPECT_EQ(x.size, 10);
  EXPECT_EQ(y.end, 30);
  EXPECT_EQ(y.size, 5);
}

TEST_F(BuildTest, OutputLimitRaisesTheThresholdPerScoreClass) {
  g_settings.opt.nb_output = 1;
  FeatureBox box(0, 0);
  const std::string raised7 =
      "\n* Warning : \"-O limit reached => increasing score threshold\" \nthe score threshold is now = 7\n";
  const std::string raised15 =
      "\n* Warning : \"-O limit reached => increasing score threshold\" \nthe score threshold is now = 15\n";
  struct Step {
    int64_t score;
    std::string message;
    int64_t threshold;
  } steps[] = {
      {5, "", 0},                       // class 3 (4..7), first
      {6, raised7, 7},                  // class 3 again: 2^3 - 1
      {4, "", 7},                       // class 3, threshold already 7
      {9, "", 7},                       // class 4, first
      {15, raised15, 15},               // class 4 again
      {0, "", 15},                      // class 0 (scores <= 0)
      {-8, "", 15},                     // class 0 again: 2^0 - 1 = 0 is below the threshold
      {1, "", 15},        {1, "", 15},  // class 1: 1 < 15, nothing
  };
  for (const auto& st : steps) {
    testing::internal::CaptureStderr();
    check_output_limit(&box.f, st.score);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), st.message) << st.score;
    EXPECT_EQ(box.f.min_score, st.threshold) << st.score;
  }
  EXPECT_EQ(box.macount[0], 2);
  EXPECT_EQ(box.macount[1], 2);
  EXPECT_EQ(box.macount[3], 3);
  EXPECT_EQ(box.macount[4], 2);
}

TEST_F(BuildTest, OutputLimitRaisedDuringTheBuildRejectsTheCandidate) {
  // -O 1: the second candidate of score class 8 (128..255) raises the threshold to 255 before its
  // own test, so it is rejected although it scores above the chunk's threshold.
  g_settings.opt.nb_output = 1;
  Texts t = Builder().fill(100).same(kP20).same(kT10).fill(300).same(kP20).same(kT10).fill(100).done();
  const int64_t D = t.q.size();
  FeatureBox box(D, 100);
  testing::internal::CaptureStderr();
  TupleList* c1 = box.add_chain({tup(120, 120, 10, D)});
  build_alignments(c1, text_of(t.q.data(), D, 0), text_of(t.s.data(), D, 1), &box.f);
  TupleList* c2 = box.add_chain({tup(450, 450, 10, D)});
  build_alignments(c2, text_of(t.q.data(), D, 0), text_of(t.s.data(), D, 1), &box.f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(box.nb_ma(), 1);
  EXPECT_EQ(box.f.min_score, 255);
  EXPECT_EQ(err,
            "\n* Warning : \"-O limit reached => increasing score threshold\" \nthe score threshold is now = 255\n");
}

// A related pair of random texts of about n letters.
struct RelatedTexts {
  std::vector<uint8_t> q, s;
};
RelatedTexts related_texts(std::mt19937& rng, size_t n) {
  const std::string qs = random_dna(n, rng());
  std::string ss;
  for (char ch : qs) {
    unsigned r = rng() % 100;
    if (r < 3) continue;
    if (r < 6) ss += "ACGT"[rng() & 3];
    ss += r < 20 ? "ACGT"[rng() & 3] : ch;
  }
  return {codes(qs), codes(ss)};
}

// Tuples along the main line of homology from about query position from on, some overlapping, some
// on nearby diagonals (at most max_tuples).
std::vector<std::vector<int64_t>> random_tuples(std::mt19937& rng, const RelatedTexts& t, int64_t from, int64_t D,
                                                size_t max_tuples = 12) {
  std::vector<std::vector<int64_t>> tuples;
  const int64_t lq = t.q.size(), ls = t.s.size();
  int64_t qpos = from + rng() % 20;
  while (qpos + 12 < lq && qpos + 12 < ls && tuples.size() < max_tuples) {
    const int64_t size = 4 + rng() % 14;
    const int64_t spos = std::clamp<int64_t>(qpos + (int64_t)(rng() % 7) - 3, 0, ls - size);
    if (D == 0 && spos - qpos < 0) {
      qpos += 5;
      continue;
    }
    tuples.push_back(tup(qpos, spos, size, D));
    qpos += static_cast<int64_t>(rng() % 40) - 3;
    if (qpos < 0) qpos = 0;
  }
  return tuples;
}

// Random chains over related sequences: whatever the branches taken, every tuple ends in exactly
// one MA or is freed (checked by the sanitizer builds), records are well formed and pass the
// threshold.
TEST_F(BuildTest, RandomChainsGiveWellFormedRecords) {
  std::mt19937 rng(2024);
  g_settings.opt.min_entropy = 1.0;
  int total = 0;
  for (int iter = 0; iter < 300; ++iter) {
    const std::string qs = random_dna(400 + rng() % 400, rng());
    std::string ss;
    for (char c : qs) {
      unsigned r = rng() % 100;
      if (r < 3) continue;
      if (r < 6) ss += "ACGT"[rng() & 3];
      ss += r < 20 ? "ACGT"[rng() & 3] : c;
    }
    auto q = codes(qs), s = codes(ss);
    const int64_t lq = q.size(), ls = s.size();
    const int64_t D = (iter & 1) ? lq : 0;
    const int64_t threshold = rng() % 60;
    FeatureBox box(D, threshold);
    const auto tuples = random_tuples(rng, RelatedTexts{q, s}, 0, D);
    if (tuples.empty()) continue;
    TupleList* chain = box.add_chain(tuples);
    build_alignments(chain, text_of(q.data(), lq, 0), text_of(s.data(), ls, 1), &box.f);
    ASSERT_EQ(chain->first, nullptr);
    total += box.nb_ma();
    for (const MA* m = box.f.ma_first; m; m = m->next) {
      ASSERT_GT(m->score, threshold);
      ASSERT_LE(0, m->left1);
      ASSERT_LE(m->left1, m->right1);
      ASSERT_LE(m->right1, lq);
      ASSERT_LE(0, m->left2);
      ASSERT_LE(m->left2, m->right2);
      ASSERT_LE(m->right2, ls);
      const Tuple* first = m->tuples;
      ASSERT_NE(first, nullptr);
      const Tuple* last = first;
      while (last->next) last = last->next;
      ASSERT_LE(m->left2, first->end - first->size);
      ASSERT_LE(m->left1, first->end - first->diag - first->size);
      ASSERT_GE(m->right2, last->end);
      ASSERT_GE(m->right1, last->end - last->diag);
      for (const Tuple* x = first; x->next; x = x->next) {
        ASSERT_GE(x->size, 0);
        ASSERT_LE(x->end, x->next->end - x->next->size) << "subject order";
      }
    }
  }
  EXPECT_GT(total, 100);
}

// Two links asked as one pair (bridges scored together) cost what each costs asked alone, with or
// without a memo, for bridges, overlapping tuples and links the memo already holds.
TEST_F(BuildTest, LinkPairCostsWhatEachLinkCosts) {
  std::mt19937 rng(5);
  const RelatedTexts t = related_texts(rng, 3000);
  const dorv::Text q = text_of(t.q, 0), s = text_of(t.s, 1);
  FeatureBox box(0, 0);
  int bridges = 0, overlaps = 0;
  for (int round = 0; round < 200; ++round) {
    const auto tuples = random_tuples(rng, t, rng() % 2500, 0, 3);
    if (tuples.size() < 3) continue;
    TupleList* chain = box.add_chain(tuples);
    const Tuple* A = chain->first;
    const Tuple* B = A->next;
    const Tuple* C = B->next;
    const int64_t bound = 20 + rng() % 60;
    BridgeMemo memo, alone_memo;
    const BuildTexts paired{q, s, round % 3 ? &memo : nullptr}, alone{q, s, round % 3 ? &alone_memo : nullptr};
    if (round % 5 == 0) link_score(B, C, bound, paired, &box.f);  // the memo may hold one of them already
    int64_t ac = 0, bc = 0;
    link_score_pair(A, C, B, C, bound, paired, &box.f, ac, bc);
    EXPECT_EQ(ac, link_score(A, C, bound, alone, &box.f)) << "round " << round;
    EXPECT_EQ(bc, link_score(B, C, bound, alone, &box.f)) << "round " << round;
    const BuildTexts none{q, s, nullptr};
    for (const Tuple* x : {A, B}) {
      const int64_t g1 = (C->end - C->diag - C->size) - (x->end - x->diag), g2 = (C->end - C->size) - x->end;
      (g1 < 0 || g2 < 0 ? overlaps : bridges) += 1;
    }
    EXPECT_EQ(ac, link_score(A, C, bound, none, &box.f));
  }
  EXPECT_GT(bridges, 0);
  EXPECT_GT(overlaps, 0);
}

// First links scored ahead, several chains at once, then each chain built with its own: the same
// records (ends, scores, tuples) and -O counts as building each chain alone, for chains of one
// tuple, of overlapping first tuples and of long runs, in batches of several sizes.
TEST_F(BuildTest, FirstLinksScoredAheadChangeNothing) {
  std::mt19937 rng(99);
  g_settings.opt.min_entropy = 1.0;
  const RelatedTexts t = related_texts(rng, 6000);
  const dorv::Text q = text_of(t.q, 0), s = text_of(t.s, 1);
  int bridged = 0, records = 0;
  for (int size : {1, 2, 5, 8, 19}) {
    FeatureBox alone(0, 20), ahead(0, 20);
    std::vector<TupleList*> lists;
    for (int i = 0; i < size; ++i) {
      const auto tuples = random_tuples(rng, t, 300 * i, 0, i % 4 == 1 ? 1 : 2 + rng() % 11);
      if (tuples.empty()) continue;
      build_alignments(alone.add_chain(tuples), q, s, &alone.f);
      lists.push_back(ahead.add_chain(tuples));
    }
    std::vector<FirstLink> links(lists.size());
    score_first_links(lists.data(), static_cast<int>(lists.size()), q, s, &ahead.f, links.data());
    for (size_t k = 0; k < lists.size(); ++k) {
      bridged += links[k].bridged;
      build_alignments(lists[k], q, s, &ahead.f, &links[k]);
    }
    records += alone.nb_ma();
    const MA* x = alone.f.ma_first;
    const MA* y = ahead.f.ma_first;
    for (; x && y; x = x->next, y = y->next) {
      EXPECT_EQ(x->score, y->score);
      EXPECT_EQ(x->left1, y->left1);
      EXPECT_EQ(x->left2, y->left2);
      EXPECT_EQ(x->right1, y->right1);
      EXPECT_EQ(x->right2, y->right2);
      const Tuple* u = x->tuples;
      const Tuple* v = y->tuples;
      for (; u && v; u = u->next, v = v->next) EXPECT_TRUE(u->end == v->end && u->diag == v->diag && u->size == v->size);
      EXPECT_TRUE(!u && !v);
    }
    EXPECT_TRUE(!x && !y) << "as many records";
    for (int c = 0; c < 64; ++c) EXPECT_EQ(alone.macount[c], ahead.macount[c]) << "class " << c;
  }
  EXPECT_GT(bridged, 0);
  EXPECT_GT(records, 0);
}

}  // namespace
}  // namespace build_test
