// Regrouping passes on hand-made alignment lists: which pairs are joined, the joined score, ends
// and tuple chain, the mutual-best rule, blocks of subject chunks, the window sequence, and the
// counters of the run report.
#include "group/regroup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "group/diag_entries.h"
#include "group/link_neighbours.h"
#include "group/regroup.h"
#include "group_world.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;
using group_test::GroupWorld;
using group_test::runs_of;
using group_test::Seg;

namespace {

using Runs = std::vector<std::vector<int64_t>>;

void set_windows(int64_t min, int64_t max, double coef) {
  g_settings.opt.window_min = min;
  g_settings.opt.window_max = max;
  g_settings.opt.window_coef = coef;
}

}  // namespace

TEST(Regroup, PairsAreJoinedWhenTheJoinValueBeatsBothScores) {
  struct Case {
    const char* what;
    std::vector<Seg> p;
    int64_t p_score;
    std::vector<Seg> n;
    int64_t n_score;
    int64_t n_chunk2;
    bool joined;
    int64_t score, right1, right2;
    Runs chain;
  };
  const Case cases[] = {
      {"same diagonal, gaps of 10: J = 114",
       {{0, 100, 50}},
       100,
       {{60, 160, 40}},
       80,
       0,
       true,
       114,
       100,
       200,
       {{0, 100, 50}, {60, 160, 40}}},
      {"same geometry, low scores: J = -16", {{0, 100, 50}}, 30, {{60, 160, 40}}, 20, 0, false, 0, 0, 0, {}},
      {"three diagonals apart: J = 287",
       {{0, 100, 100}},
       200,
       {{110, 207, 50}},
       150,
       0,
       true,
       287,
       160,
       257,
       {{0, 100, 100}, {110, 207, 50}}},
      {"overlapping chains: the first run of N is cut",
       {{0, 100, 50}, {60, 160, 40}},
       300,
       {{95, 195, 35}, {140, 240, 60}},
       300,
       0,
       true,
       559,
       200,
       300,
       {{0, 100, 50}, {60, 160, 40}, {100, 200, 30}, {140, 240, 60}}},
      {"different subject chunks never join", {{0, 100, 50}}, 100, {{60, 160, 40}}, 80, 1, false, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroupWorld w;
    MA* p = w.add(c.p, c.p_score);
    MA* n = w.add(c.n, c.n_score, c.n_chunk2);
    testing::internal::CaptureStderr();
    regroup_windows(&w.f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<MA*> list = w.list();
    if (c.joined) {
      ASSERT_EQ(list, std::vector<MA*>{p});
      EXPECT_EQ(p->score, c.score);
      EXPECT_EQ(p->left1, c.p.front().qs);
      EXPECT_EQ(p->left2, c.p.front().ss);
      EXPECT_EQ(p->right1, c.right1);
      EXPECT_EQ(p->right2, c.right2);
      EXPECT_EQ(runs_of(p), c.chain);
      EXPECT_EQ(w.f.counts.nb_align_linked, 1);
      EXPECT_EQ(w.f.counts.nb_align_postpros, 4);  // 2 in the first pass, then 1 in each of two more
    } else {
      ASSERT_EQ(list, (std::vector<MA*>{p, n}));
      EXPECT_EQ(p->score, c.p_score);
      EXPECT_EQ(n->score, c.n_score);
      EXPECT_EQ(w.f.counts.nb_align_linked, 0);
      EXPECT_EQ(w.f.counts.nb_align_postpros, 6);
    }
    EXPECT_EQ(w.f.ma_last, list.back());
    EXPECT_EQ(list.back()->next, nullptr);
    EXPECT_EQ(w.group.diag_tree.root, nullptr);
    EXPECT_EQ(w.group.ma_queue.first, nullptr);
  }
}

TEST(Regroup, GroupingTestsCountEveryElementVisitedIncludingTheNewOne) {
  GroupWorld w;
  w.add({{0, 100, 50}}, 100);
  w.add({{60, 160, 40}}, 80);
  regroup_windows(&w.f);
  // Pass 1: P sees itself (1), N sees itself and P (2), the joined P sees itself (1); passes 2
  // and 3 see the single alignment once each.
  EXPECT_EQ(w.f.counts.nb_grouping_tests, 6);
  EXPECT_EQ(w.f.counts.nb_align_linked, 1);
  EXPECT_EQ(w.f.counts.nb_align_postpros, 4);
}

// P1's best customer N1 prefers P2: P1 is joined with nobody in that pass, not even with N2, whose
// best producer it is.  The next pass, on the shortened list, joins P1 and N2.
TEST(Regroup, ProducerWhoseBestCustomerPrefersAnotherIsJoinedWithNobody) {
  for (const bool all_passes : {false, true}) {
    SCOPED_TRACE(all_passes ? "default windows" : "one window of 64");
    GroupWorld w;
    if (!all_passes) set_windows(64, 64, 16.0);
    MA* p1 = w.add({{1000, 2000, 110}}, 100);
    MA* n2 = w.add({{1124, 2124, 76}}, 100);
    MA* p2 = w.add({{500, 1503, 608}}, 300);
    MA* n1 = w.add({{1118, 2121, 82}}, 100);
    (void)n1;
    testing::internal::CaptureStderr();
    regroup_windows(&w.f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p2->score, 334);
    EXPECT_EQ(p2->right1, 1200);
    EXPECT_EQ(p2->right2, 2203);
    EXPECT_EQ(runs_of(p2), (Runs{{500, 1503, 608}, {1118, 2121, 82}}));
    if (!all_passes) {
      EXPECT_EQ(w.list(), (std::vector<MA*>{p1, n2, p2}));
      EXPECT_EQ(p1->score, 100);
      EXPECT_EQ(p1->right2, 2110);
      EXPECT_EQ(n2->score, 100);
      EXPECT_EQ(w.f.counts.nb_align_linked, 1);
    } else {
      EXPECT_EQ(w.list(), (std::vector<MA*>{p1, p2}));
      EXPECT_EQ(p1->score, 114);
      EXPECT_EQ(p1->right1, 1200);
      EXPECT_EQ(p1->right2, 2200);
      EXPECT_EQ(runs_of(p1), (Runs{{1000, 2000, 110}, {1124, 2124, 76}}));
      EXPECT_EQ(w.f.counts.nb_align_linked, 2);
      EXPECT_EQ(w.f.counts.nb_align_postpros, 4 + 3 + 2);
    }
  }
}

// The first alignment of a block absorbs the second, is linked anew as the customer of the third
// and is then absorbed by it: the warning is printed and the list stays valid, whether the block
// heads the list or follows another block.
TEST(Regroup, AbsorbedFirstAlignmentOfABlockIsUnlinkedWithAWarning) {
  for (const bool after_other_block : {false, true}) {
    SCOPED_TRACE(after_other_block ? "second block" : "first block");
    GroupWorld w;
    set_windows(64, 64, 16.0);
    MA* z = after_other_block ? w.add({{5000, 5000, 10}}, 50, 0) : nullptr;
    const int64_t k = after_other_block ? 1 : 0;
    w.add({{1000, 1000, 10}}, 100, k);
    w.add({{1020, 1020, 80}}, 100, k);
    MA* x2 = w.add({{900, 900, 112}}, 300, k);
    testing::internal::CaptureStderr();
    regroup_windows(&w.f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"main_regroup() : prev_MA undefined\" \n");
    if (after_other_block)
      EXPECT_EQ(w.list(), (std::vector<MA*>{z, x2}));
    else
      EXPECT_EQ(w.list(), std::vector<MA*>{x2});
    EXPECT_EQ(w.f.ma_last, x2);
    EXPECT_EQ(x2->score, 358);
    EXPECT_EQ(x2->right1, 1100);
    EXPECT_EQ(x2->right2, 1100);
    EXPECT_EQ(runs_of(x2), (Runs{{900, 900, 112}, {1020, 1020, 80}}));
    EXPECT_EQ(w.f.counts.nb_align_linked, 2);
  }
}

TEST(Regroup, WindowSequenceAndSwitchingOff) {
  struct Case {
    int64_t min, max;
    double coef;
    int passes;
    int32_t last_window;
  };
  const Case cases[] = {
      {64, 65536, 16.0, 3, 16401},  // the defaults: 64, 1025, 16401
      {0, 10, 2.0, 4, 7},           // 0, 1, 3, 7
      {64, 64, 16.0, 1, 64},        // the minimum alone
      {64, 65536, 1e16, 1, 64},     // the next window is beyond any maximum
      {2147483647, 2147483647, 2.0, 1, 2147483647},
      {100, 50, 16.0, 0, 0},   // minimum above maximum: no pass
      {64, 65536, 1.0, 0, 0},  // -w 1
      {64, 65536, 0.0, 0, 0},  // -w 0
      {64, 65536, 0.999, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << "," << c.max << " x " << c.coef);
    GroupWorld w;
    set_windows(c.min, c.max, c.coef);
    MA* p = w.add({{0, 100, 50}}, 100);
    MA* n = w.add({{60, 160, 40}}, 80);
    regroup_windows(&w.f);
    EXPECT_EQ(w.group.window_size, c.last_window);
    if (c.passes == 0) {
      EXPECT_EQ(w.list(), (std::vector<MA*>{p, n}));
      EXPECT_EQ(p->score, 100);
      EXPECT_EQ(p->right2, 150);
      EXPECT_EQ(w.f.counts.nb_grouping_tests, 0);
      EXPECT_EQ(w.f.counts.nb_align_linked, 0);
      EXPECT_EQ(w.f.counts.nb_align_postpros, 0);
      EXPECT_EQ(n->next, nullptr);
    } else {
      EXPECT_EQ(w.list(), std::vector<MA*>{p});
      EXPECT_EQ(p->score, 114);
      EXPECT_EQ(w.f.counts.nb_align_linked, 1);
      EXPECT_EQ(w.f.counts.nb_align_postpros, 2 + (c.passes - 1));
    }
  }
}

TEST(Regroup, EachBlockOfASubjectChunkIsRegroupedByItself) {
  GroupWorld w;
  MA* a = w.add({{0, 100, 50}}, 100, 0);
  w.add({{60, 160, 40}}, 80, 0);
  MA* b = w.add({{0, 100, 50}}, 100, 1);
  w.add({{60, 160, 40}}, 80, 1);
  MA* c = w.add({{0, 100, 50}}, 100, 2);
  MA* d = w.add({{60, 160, 40}}, 80, 3);
  regroup_windows(&w.f);
  EXPECT_EQ(w.list(), (std::vector<MA*>{a, b, c, d}));
  EXPECT_EQ(a->score, 114);
  EXPECT_EQ(b->score, 114);
  EXPECT_EQ(c->score, 100);
  EXPECT_EQ(d->score, 80);
  EXPECT_EQ(w.f.ma_last, d);
  EXPECT_EQ(w.f.counts.nb_align_linked, 2);
  EXPECT_EQ(w.f.counts.nb_align_postpros, 4 + 4 + 3 + 3);
}

TEST(Regroup, NoGapExtensionCostMeansNoDiagonalBound) {
  GroupWorld w;
  g_settings.scoring.gap_ext = 0;
  // 4900 diagonals apart: far outside the bound a gap extension cost would give.
  MA* p = w.add({{0, 100, 50}}, 100);
  w.add({{60, 5060, 40}}, 80);
  regroup_windows(&w.f);
  ASSERT_EQ(w.list(), std::vector<MA*>{p});
  EXPECT_EQ(p->score, 100 + 80 - 16 - 50);
  EXPECT_EQ(p->right2, 5100);
}

TEST(Regroup, AlignmentsLeaveTheWindowOnlyBelowItsLeftEdge) {
  // The first alignment ends at subject 150.  The second moves the window's left edge to its start
  // minus the window; the third continues the first (J = 634) if the first is still there.
  struct Case {
    int64_t window, second_start;
    int64_t linked;
  };
  const Case cases[] = {
      {64, 300, 0},   // edge 236: the first has left
      {200, 300, 1},  // edge 100
      {64, 214, 1},   // edge 150 = the first's end: it stays
      {64, 215, 0},   // edge 151
  };
  for (const Case& c : cases) {
    GroupWorld w;
    set_windows(c.window, c.window, 16.0);
    w.add({{0, 100, 50}}, 400);
    w.add({{20000, c.second_start, 10}}, 400);  // far away on the query: never linked
    w.add({{60, 160, 40}}, 300);
    regroup_windows(&w.f);
    EXPECT_EQ(w.f.counts.nb_align_linked, c.linked) << "window " << c.window << ", start " << c.second_start;
  }
}

// A joined alignment takes over the customers of the one it absorbed: three alignments in a row
// become one within a single pass.
TEST(Regroup, AJoinedAlignmentInheritsTheCustomersOfTheAbsorbedOne) {
  GroupWorld w;
  set_windows(64, 64, 16.0);
  MA* a = w.add({{0, 100, 50}}, 100);
  w.add({{60, 160, 40}}, 80);
  w.add({{110, 210, 40}}, 80);
  regroup_windows(&w.f);
  ASSERT_EQ(w.list(), std::vector<MA*>{a});
  EXPECT_EQ(a->score, 114 + 80 - 16 - 50);
  EXPECT_EQ(a->right2, 250);
  EXPECT_EQ(runs_of(a), (Runs{{0, 100, 50}, {60, 160, 40}, {110, 210, 40}}));
  EXPECT_EQ(w.f.counts.nb_align_linked, 2);
}

// Which diagonal entries the producer search visits, seen through the grouping-test counter.  The
// new alignment starts on diagonal -1000 with score 80, so the walk covers -1025 .. -975.
TEST(Regroup, ProducerSearchVisitsTheDiagonalRangeAroundTheStart) {
  struct Case {
    const char* what;
    std::vector<int64_t> other_keys;  // right-end diagonals of alignments already in the window
    int64_t end_key;                  // the diagonal the new alignment ends on
    int64_t gap_ext;
    int64_t tests;
  };
  const Case cases[] = {
      {"range ends included", {-1025, -1026, -975, -974}, -1000, -4, 3},
      {"same entry", {-1000, -1000}, -1000, -4, 3},
      {"entries past the first one outside are not reached", {-1100, -1026, -1010}, -1000, -4, 2},
      {"own entry below the range: visited alone", {-1050, -1000}, -1100, -4, 1},
      {"own entry above the range: visited alone", {-1000, -950}, -900, -4, 1},
      {"no gap extension cost: no bound", {-1025, -1026, -975, -5000}, -1000, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroupWorld w;
    g_settings.scoring.gap_ext = c.gap_ext;
    int64_t q = 0;
    for (int64_t key : c.other_keys) {  // short alignments far down the query
      MA* m = w.add({{50000 + q, 50000 + q - key, 10}}, 80);
      q += 100;
      ASSERT_EQ(m->right1 - m->right2, key);
      enter_window(m, &w.f);
    }
    const std::vector<Seg> runs = c.end_key == -1000 ? std::vector<Seg>{{1000, 2000, 40}}
                                                     : std::vector<Seg>{{1000, 2000, 10}, {1020, 1020 - c.end_key, 10}};
    MA* n = w.add(runs, 80);
    ASSERT_EQ(n->right1 - n->right2, c.end_key);
    w.f.counts.nb_grouping_tests = 0;
    link_MA_neighbours(enter_window(n, &w.f), &w.f);
    EXPECT_EQ(w.f.counts.nb_grouping_tests, c.tests);
    window_deleter(g_settings.subject_size, &w.f);
    EXPECT_EQ(w.group.diag_tree.root, nullptr);
  }
}

// When a new alignment N takes an earlier one P as producer: the distance limit on the alignment
// ends, the limit on the gaps between P's last run and N's first run, and the join value that must
// beat both scores.  A link is recorded on both sides with the join value.
TEST(Regroup, ProducerLinksFollowTheDistanceGapAndValueLimits) {
  struct Case {
    const char* what;
    std::vector<Seg> p;
    int64_t p_score, p_right1, p_right2;
    std::vector<Seg> n;
    int64_t n_score;
    bool linked;
    int64_t value;
  };
  const Case cases[] = {
      {"ends 10081 apart", {{0, 0, 10}}, 100000, 10, 10, {{10091, 10091, 10}}, 100000, true, 149579},
      {"ends 10082 apart: too far", {{0, 0, 10}}, 100000, 10, 10, {{10092, 10092, 10}}, 100000, false, 0},
      {"run gaps 8192 and 8195: limit reached",
       {{0, 0, 10}},
       100,
       8200,
       8203,
       {{8202, 8205, 10}},
       80,
       true,
       100 + 80 - 16 - 10},
      {"run gaps 8192 and 8196: past the limit", {{0, 0, 10}}, 100, 8200, 8204, {{8202, 8206, 10}}, 80, false, 0},
      {"overlapping runs always pass the gap limit",
       {{0, 0, 50}},
       300,
       60,
       60,
       {{40, 40, 30}},
       300,
       true,
       600 - 16 - 100},
      {"join value equal to the larger score", {{0, 0, 50}}, 100, 50, 50, {{60, 60, 40}}, 66, false, 0},
      {"join value one above", {{0, 0, 50}}, 100, 50, 50, {{60, 60, 40}}, 67, true, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroupWorld w;
    MA* p = w.add_with_ends(c.p, c.p_score, c.p.front().qs, c.p.front().ss, c.p_right1, c.p_right2);
    MA* n = w.add(c.n, c.n_score);
    list_MA* ep = enter_window(p, &w.f);
    link_MA_neighbours(ep, &w.f);
    list_MA* en = enter_window(n, &w.f);
    link_MA_neighbours(en, &w.f);
    if (c.linked) {
      ASSERT_EQ(ep->customer->count, 1);
      ASSERT_EQ(en->producer->count, 1);
      EXPECT_EQ(ep->customer->elements[0], en);
      EXPECT_EQ(en->producer->elements[0], ep);
      EXPECT_EQ(ep->customer->values[0], c.value);
      EXPECT_EQ(en->producer->values[0], c.value);
    } else {
      EXPECT_EQ(ep->customer->count, 0);
      EXPECT_EQ(en->producer->count, 0);
    }
    EXPECT_EQ(ep->producer->count, 0);
    EXPECT_EQ(en->customer->count, 0);
    clear_tree(&w.f);
  }
}

// Equal join values keep the order in which producers were found: the new alignment's own entry
// first (latest end first), then the nearer neighbour entry, the lower one on a tie.  A fifth
// producer of the same value does not fit.
TEST(Regroup, ProducersOfEqualValueAreRankedInVisitOrder) {
  GroupWorld w;
  struct P {
    int64_t qe, se;
  };
  // Ends relative to the new alignment's start (1000, 1000); scores chosen so every join value is 500.
  const P ends[] = {{990, 990}, {995, 995}, {990, 993}, {993, 990}, {996, 990}};
  const int64_t scores[] = {466, 441, 463, 463, 460};
  std::vector<list_MA*> e;
  for (int i = 0; i < 5; ++i)
    e.push_back(enter_window(w.add({{ends[i].qe - 40, ends[i].se - 40, 40}}, scores[i]), &w.f));
  list_MA* en = enter_window(w.add({{1000, 1000, 50}}, 100), &w.f);
  link_MA_neighbours(en, &w.f);
  ASSERT_EQ(en->producer->count, 4);
  EXPECT_EQ(std::vector<list_MA*>(en->producer->elements, en->producer->elements + 4),
            (std::vector<list_MA*>{e[1], e[0], e[2], e[3]}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(en->producer->values[i], 500);
  EXPECT_EQ(e[4]->customer->count, 0);  // refused on N's side, so taken back on P's side
  EXPECT_EQ(e[0]->customer->count, 1);
  clear_tree(&w.f);
}

// Many crowded alignments with inflated scores (so that links are plentiful and often one-sided):
// every join absorbs exactly one record, survivors keep a chain, and the structures end empty.
TEST(Regroup, CrowdedRandomListsStayConsistent) {
  for (uint32_t seed : {3u, 11u, 29u, 101u}) {
    GroupWorld w;
    std::mt19937 rng(seed);
    const int n = 400;
    for (int i = 0; i < n; ++i) {
      const int64_t q = rng() % 3000;
      const int64_t s = q + 500 + static_cast<int64_t>(rng() % 21) - 10;
      std::vector<Seg> runs;
      int64_t qq = q, ss = s;
      const int nb = 1 + rng() % 3;
      for (int r = 0; r < nb; ++r) {
        const int64_t size = 5 + rng() % 40;
        runs.push_back({qq, ss, size});
        qq += size + rng() % 8;
        ss += size + rng() % 8;
      }
      w.add(runs, 50 + rng() % 2000, i < n / 2 ? 0 : 1);
    }
    testing::internal::CaptureStderr();
    regroup_windows(&w.f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("missing"), std::string::npos) << err.substr(0, 300);
    const std::vector<MA*> list = w.list();
    EXPECT_EQ(static_cast<int64_t>(list.size()) + w.f.counts.nb_align_linked, n);
    EXPECT_GT(w.f.counts.nb_align_linked, 0);
    for (MA* m : list) ASSERT_NE(m->tuples, nullptr);
    EXPECT_EQ(w.f.ma_last, list.back());
    EXPECT_EQ(w.group.diag_tree.root, nullptr);
    EXPECT_EQ(w.group.ma_queue.first, nullptr);
  }
}
