// The per-hit step of the scanner: reach test, chain start and growth, neighbour order and clamp,
// the one-hit criterion with its ungapped extension, hits dropped inside an extension, the guard of
// the self loops, the used-diagonal list and its full-refill fallback.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "hits/records_ops.h"
#include "hits/scan_engine.h"
#include "scan_support.h"

namespace dorv {
namespace {

using dorv_scan_test::codes;
using dorv_scan_test::setup_run;
using TupleRun = std::array<int64_t, 3>;  // end, diag, size
using Chains = std::vector<std::vector<TupleRun>>;

struct HitBench {
  ScanKind kind;
  Feature f{};
  HitScan h;
  std::vector<uint8_t> q, s;

  // `slots` left without cells: the tables a scan of these texts gets.
  HitBench(ScanKind k, int64_t Lq, int64_t crit = 2, const std::string& query = "", const std::string& subject = "",
           bool narrow = false, DiagSlots slots = DiagSlots())
      : kind(k), q(codes(query)), s(codes(subject)) {
    if (q.empty()) q.assign(static_cast<size_t>(Lq), 0);
    if (s.empty()) s = q;
    f.settings = &g_settings;
    init_hit_scan(&h, &f, dorv_test::text_of(q));
    set_subject(&h, dorv_test::text_of(s, 1));
    h.hit_criterion = crit;
    f.tl_first = f.tl_last = CreateTupleList("tl");
    f.diag_offset = k == ScanKind::kSelf ? 0 : h.Lq;
    if (slots.cells == 0) slots = diag_slots_for(h.Lq, h.rho, h.delta, static_cast<int64_t>(s.size()));
    alloc_diag_tables(&h.tab, slots, k == ScanKind::kSecond, &f, narrow);
  }
  ~HitBench() {
    TupleList anchor{f.tl_first, nullptr};
    TupleList* cur = f.tl_first;
    while (cur) FreeTupleList(&cur, &anchor, &f.tl_last);
    free_diag_tables(&h.tab, &f);
  }
  void hit(int64_t q_end, int64_t s_end, int64_t span) { process_seed_hit(kind, h, q_end, s_end - span, span); }
  int64_t diag(int64_t q_end, int64_t s_end) const { return s_end - q_end + (kind == ScanKind::kSelf ? 0 : h.Lq); }
  int64_t slot(int64_t d) const { return h.tab.slots.of(d); }
  int64_t cells() const { return static_cast<int64_t>(h.tab.slots.cells); }
  int64_t pos(int64_t d) const { return h.tab.pos[slot(d)]; }
  Tuple* ptr(int64_t d) const { return h.tab.ptr[slot(d)]; }
  Chains chains() const {
    Chains out;
    for (TupleList* tl = f.tl_first->next; tl; tl = tl->next) {
      out.emplace_back();
      for (Tuple* t = tl->first; t; t = t->next) out.back().push_back({t->end, t->diag, t->size});
    }
    return out;
  }
};

class ScanHit : public ::testing::Test {
 protected:
  void SetUp() override { setup_run({"###-#@-##@##", "###--#-#--#-###"}, 135, 6); }
};

TEST_F(ScanHit, IsolatedHitWaitsWithoutChain) {
  HitBench b(ScanKind::kSecond, 1000);
  b.hit(100, 100, 12);
  const int64_t d = b.diag(100, 100);
  EXPECT_EQ(d, 1000);
  EXPECT_TRUE(b.chains().empty());
  EXPECT_EQ(b.pos(d), 100);
  EXPECT_EQ(b.ptr(d), nullptr);
  EXPECT_EQ(b.f.counts.nb_single_hits, 1);
  EXPECT_EQ(b.f.counts.nb_chains_built, 0);
  ASSERT_EQ(b.h.tab.nb_used, 1);
  EXPECT_EQ(b.h.tab.used[0], d);
  EXPECT_EQ(b.f.tl_last, b.f.tl_first);
}

// Second hit on the same diagonal: a chain of the earlier hit (minimum span), grown or followed
// by a new tuple depending on the subject distance (span + 1 still grows).
TEST_F(ScanHit, SameDiagonalGrowthRule) {
  struct Case {
    int64_t second_end;
    Chains expected;
  };
  const std::vector<Case> cases = {
      {103, {{{103, 1000, 15}}}},
      {113, {{{113, 1000, 25}}}},                   // distance 13 = span + 1: grows
      {114, {{{100, 1000, 12}, {114, 1000, 12}}}},  // distance 14: second tuple
  };
  for (const auto& c : cases) {
    HitBench b(ScanKind::kSecond, 1000);
    b.hit(100, 100, 12);
    b.hit(c.second_end, c.second_end, 12);
    SCOPED_TRACE(c.second_end);
    EXPECT_EQ(b.chains(), c.expected);
    EXPECT_EQ(b.f.counts.nb_chains_built, 1);
    EXPECT_EQ(b.pos(1000), c.second_end);
    // The table names the newest tuple created on the diagonal (not the grown one's successor).
    Tuple* first = b.f.tl_last->first;
    Tuple* newest = first->next ? first->next : first;
    EXPECT_EQ(b.ptr(1000), newest);
  }
}

TEST_F(ScanHit, ThirdHitGrowsTheTupleItFindsInTheChain) {
  HitBench b(ScanKind::kSecond, 1000);
  b.hit(100, 100, 12);
  b.hit(120, 120, 12);  // new tuple on the same diagonal (distance 20)
  b.hit(125, 125, 12);  // grows the second tuple
  b.hit(110, 110, 12);  // distance to the second tuple's end is negative: dropped
  EXPECT_EQ(b.chains(), (Chains{{{100, 1000, 12}, {125, 1000, 17}}}));
  EXPECT_EQ(b.pos(1000), 125);
  EXPECT_EQ(b.f.counts.nb_single_hits, 4);
}

// Neighbours are tried in the order -1, +1, -2, +2, ...; the first within reach is taken.  The
// earlier hits are placed so that they do not reach each other (query ends more than rho apart).
TEST_F(ScanHit, NeighbourOrderAndDistance) {
  struct Case {
    std::vector<std::array<int64_t, 2>> earlier;  // (s_end, diagonal) of isolated earlier hits
    int64_t s_end;                                // of the new hit on diagonal 1000
    int64_t reached;                              // diagonal whose chain is joined, -1 none
  };
  const std::vector<Case> cases = {
      {{{100, 1001}, {234, 999}}, 234, 999},  // d + 1 and d - 1 in reach: d - 1 first
      {{{100, 1001}}, 110, 1001},
      {{{100, 1002}, {232, 998}}, 233, 998},  // d - 2 before d + 2
      {{{100, 1006}}, 110, 1006},             // delta = 6 away
      {{{100, 1007}}, 110, -1},               // 7 away: out of reach
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    HitBench b(ScanKind::kSecond, 1000);
    for (const auto& e : c.earlier) b.hit(e[0] - e[1] + 1000, e[0], 12);
    SCOPED_TRACE(i);
    ASSERT_TRUE(b.chains().empty());
    b.hit(c.s_end, c.s_end, 12);
    if (c.reached < 0) {
      EXPECT_TRUE(b.chains().empty());
      continue;
    }
    int64_t P = 0;
    for (const auto& e : c.earlier)
      if (e[1] == c.reached) P = e[0];
    EXPECT_EQ(b.chains(), (Chains{{{P, c.reached, 12}, {c.s_end, 1000, 12}}}));
    EXPECT_EQ(b.ptr(c.reached)->diag, c.reached);
    EXPECT_EQ(b.ptr(1000)->end, c.s_end);
  }
}

// Reach: P >= s_end - rho on the subject, and the query end P - d' not more than rho before.
TEST_F(ScanHit, ReachBoundsOnSubjectAndQuery) {
  struct Case {
    int64_t earlier_s_end;
    int64_t diag_shift;  // earlier hit on d + shift
    bool reached;
  };
  const int64_t s_end = 400, rho = 135;
  const std::vector<Case> cases = {
      {s_end - rho, 0, true},      {s_end - rho - 1, 0, false}, {s_end - rho, +1, false},  // query end rho + 1 behind
      {s_end - rho + 1, +1, true}, {s_end - rho, -1, true},
  };
  for (const auto& c : cases) {
    HitBench b(ScanKind::kSecond, 1000);
    const int64_t d = 1000;
    const int64_t ed = d + c.diag_shift;
    b.hit(c.earlier_s_end - ed + 1000, c.earlier_s_end, 12);
    b.hit(s_end, s_end, 12);
    SCOPED_TRACE(testing::Message() << c.earlier_s_end << " " << c.diag_shift);
    EXPECT_EQ(b.chains().size(), c.reached ? 1u : 0u);
  }
}

TEST_F(ScanHit, NegativeDeltaNeverChains) {
  setup_run({"###-#@-##@##"}, 135, -1);
  HitBench b(ScanKind::kSecond, 1000);
  b.hit(100, 100, 12);
  b.hit(103, 103, 12);
  EXPECT_TRUE(b.chains().empty());
  EXPECT_EQ(b.pos(1000), 103);
}

// Neighbours are clamped into the diagonals possible at the position: [s_end, s_start + Lq] for a
// query against a second text, [0, s_start] for the forward self scan.
TEST_F(ScanHit, NeighbourClamp) {
  {
    HitBench b(ScanKind::kSecond, 1000);
    const int64_t d = b.diag(1000, 300);  // lowest diagonal at s_end 300
    ASSERT_EQ(d, 300);
    b.h.tab.pos[b.slot(d - 1)] = 299;  // a stale entry just below the range
    b.hit(1000, 300, 12);
    EXPECT_TRUE(b.chains().empty());
  }
  {
    HitBench b(ScanKind::kSelf, 1000);
    const int64_t s_start = 288;
    b.h.tab.pos[b.slot(s_start + 1)] = 299;  // above s_start: out of range
    b.hit(12, 300, 12);                               // d = 288 = s_start
    EXPECT_TRUE(b.chains().empty());
  }
  {
    HitBench b(ScanKind::kSelf, 1000);
    b.h.tab.pos[b.slot(287)] = 299;  // d - 1 lies inside the range
    b.hit(12, 300, 12);
    EXPECT_EQ(b.chains(), (Chains{{{299, 287, 12}, {300, 288, 12}}}));
  }
}

// One-hit criterion.  Query and subject share a 10-letter stretch at [8, 18); the seed word of
// span 4 is [8, 12).  Right: 6 matches (+30), left: 4 matches (+20): 50 over [8, 18).
const std::string kQ1 = "TTTTTTTTACGTACGTACGGGGGGGG";
const std::string kS1 = "AAAAAAAAACGTACGTACCCCCCCCC";

TEST_F(ScanHit, OneHitExtensionKeptOnlyAboveThreshold) {
  for (int64_t min_score : {49, 50}) {
    HitBench b(ScanKind::kSecond, 0, 1, kQ1, kS1);
    b.f.min_score = min_score;
    b.hit(12, 12, 4);
    SCOPED_TRACE(min_score);
    const int64_t d = b.diag(12, 12);
    EXPECT_EQ(b.f.counts.nb_single_hit_tests, 1);
    if (min_score == 49) {
      EXPECT_EQ(b.chains(), (Chains{{{18, d, 10}}}));
      EXPECT_EQ(b.pos(d), 18);
      EXPECT_EQ(b.ptr(d), b.f.tl_last->first);
      EXPECT_EQ(b.f.counts.nb_single_hit_exts, 1);
      EXPECT_EQ(b.f.counts.nb_chains_built, 1);
    } else {
      EXPECT_TRUE(b.chains().empty());
      EXPECT_EQ(b.pos(d), 12);  // waits as under the two-hit criterion
      EXPECT_EQ(b.ptr(d), nullptr);
      EXPECT_EQ(b.f.counts.nb_single_hit_exts, 0);
    }
    EXPECT_EQ(b.h.tab.nb_used, 1);
  }
}

// The X-drop stop bound is -X - best.  Query and subject: 10 matches, 10 mismatches, 20 matches,
// 2 mismatches.  From the word [0, 4): right best 30 after 6 matches, the mismatches bring the
// score to -10 only (bound -55, or -30 with X = 0), the next matches give 90 at 40; left 20.
// A bound of best - X would have stopped the walk after 7 mismatches (size 10).
TEST_F(ScanHit, UngappedStopBoundIsMinusXMinusBest) {
  const std::string q = "ACGTACGTAC" + std::string(10, 'A') + std::string(20, 'C') + "GG";
  const std::string s = "ACGTACGTAC" + std::string(10, 'T') + std::string(20, 'C') + "TT";
  struct Case {
    int64_t xdrop, end_of_word;
    TupleRun expected;
  };
  const std::vector<Case> cases = {
      {25, 4, {40, 42, 40}},
      {0, 4, {40, 42, 40}},
      {0, 9, {10, 42, 10}},  // best 5 on the right: three mismatches reach -7 < -5
  };
  for (const auto& c : cases) {
    HitBench b(ScanKind::kSecond, 0, 1, q, s);
    b.h.xdrop = c.xdrop;
    b.f.min_score = 0;
    b.hit(c.end_of_word, c.end_of_word, 4);
    EXPECT_EQ(b.chains(), (Chains{{c.expected}})) << c.xdrop << " " << c.end_of_word;
  }
}

// A later score equal to the best does not move the end: after the word, 5 mismatches and 4
// matches come back to 0 on the right and the run stays at the word.
TEST_F(ScanHit, UngappedTieKeepsTheFirstBest) {
  const std::string q = "ACGTAAAAACGTAGGGG";
  const std::string s = "ACGTTTTTTCGTACCCC";
  HitBench b(ScanKind::kSecond, 0, 1, q, s);
  b.f.min_score = 0;
  b.hit(4, 4, 4);
  EXPECT_EQ(b.chains(), (Chains{{{4, 17, 4}}}));
  // Mirrored on the left: the word is the last four letters before the end.
  const std::string q2 = "GGGGACGTAAAAAACGT";
  const std::string s2 = "CCCCACGTTTTTTACGT";
  HitBench c(ScanKind::kSecond, 0, 1, q2, s2);
  c.f.min_score = 0;
  c.hit(17, 17, 4);
  EXPECT_EQ(c.chains(), (Chains{{{17, 17, 4}}}));
}

TEST_F(ScanHit, OneHitInsideKeptExtensionIsDropped) {
  HitBench b(ScanKind::kSecond, 0, 1, kQ1, kS1);
  b.f.min_score = 10;
  b.hit(12, 12, 4);
  const int64_t d = b.diag(12, 12);
  Tuple* kept = b.ptr(d);
  ASSERT_NE(kept, nullptr);
  b.hit(14, 14, 4);  // inside [8, 18) on the same diagonal
  EXPECT_EQ(b.chains(), (Chains{{{18, d, 10}}}));
  EXPECT_EQ(b.pos(d), 18);
  EXPECT_EQ(b.ptr(d), kept);
  EXPECT_EQ(b.f.counts.nb_single_hits, 2);
  EXPECT_EQ(b.f.counts.nb_single_hit_tests, 1);
  EXPECT_EQ(b.h.tab.nb_used, 1);
}

// The guard before the extension: recorded hit with P >= g - rho where the reach test (P >= s_end
// - rho) failed.  g = s_start in the self loops (fires), g = s_end with a second text (never fires).
TEST_F(ScanHit, OneHitGuardFiresOnlyInSelfLoops) {
  for (ScanKind kind : {ScanKind::kSelf, ScanKind::kSelfReverse, ScanKind::kSecond}) {
    const std::string t = std::string(200, 'A') + "ACGTACGTACGT" + std::string(200, 'C');
    HitBench b(kind, 0, 1, t, t);
    b.f.min_score = 0;
    const int64_t s_end = 212;
    const int64_t qe = kind == ScanKind::kSelf ? s_end - 100 : s_end;
    const int64_t d = b.diag(qe, s_end);
    b.h.tab.pos[b.slot(d)] = s_end - 135 - 1;  // within s_start - rho, not s_end - rho
    b.hit(qe, s_end, 4);
    SCOPED_TRACE(static_cast<int>(kind));
    if (kind == ScanKind::kSecond) {
      EXPECT_EQ(b.f.counts.nb_single_hit_tests, 1);
    } else {
      EXPECT_EQ(b.f.counts.nb_single_hit_tests, 0);
      EXPECT_TRUE(b.chains().empty());
      EXPECT_EQ(b.pos(d), s_end);
      EXPECT_EQ(b.ptr(d), nullptr);
    }
  }
}

TEST_F(ScanHit, UsedDiagonalListDrivesTheResetBetweenChunks) {
  HitBench b(ScanKind::kSecond, 1000);
  b.hit(100, 100, 12);
  b.hit(300, 100, 12);
  b.hit(103, 103, 12);            // chains with the first: table entries on diagonal 1000
  EXPECT_EQ(b.h.tab.nb_used, 3);  // one note per recorded hit
  const int64_t untouched = b.slot(5000);
  b.h.tab.pos[untouched] = 7;  // not noted: left alone by the list-driven reset
  Tuple* chained = b.ptr(1000);
  ASSERT_NE(chained, nullptr);
  TupleList* cur = b.f.tl_first->next;  // the chain is handed over before the reset
  while (cur) FreeTupleList(&cur, b.f.tl_first, &b.f.tl_last);
  reset_diag_tables(&b.h.tab);
  EXPECT_EQ(b.pos(1000), -1);
  EXPECT_EQ(b.pos(800), -1);
  EXPECT_EQ(b.ptr(1000), nullptr);
  EXPECT_EQ(b.h.tab.pos[untouched], 7);
  EXPECT_EQ(b.h.tab.nb_used, 0);
}

TEST_F(ScanHit, UsedDiagonalOverflowRefillsWholeTables) {
  const int64_t Lq = 100000;
  HitBench b(ScanKind::kSecond, Lq);
  for (int64_t k = 0; k < 70000; ++k) b.hit(Lq - k, 50000, 12);  // 70000 distinct diagonals
  EXPECT_EQ(b.h.tab.nb_used, 65535);
  const int64_t last_d = b.diag(Lq - 69999, 50000);
  EXPECT_EQ(b.pos(last_d), 50000);
  TupleList* cur = b.f.tl_first->next;
  while (cur) FreeTupleList(&cur, b.f.tl_first, &b.f.tl_last);
  reset_diag_tables(&b.h.tab);
  for (int64_t k = 0; k < b.cells(); ++k) {
    ASSERT_EQ(b.h.tab.pos[k], -1) << k;
    ASSERT_EQ(b.h.tab.ptr[k], nullptr) << k;
  }
  EXPECT_EQ(b.h.tab.nb_used, 0);
}

// 32-bit cells (the tuple entry of a waiting hit left untouched, its state in the cell) and 64-bit
// cells (the entry cleared) make the same decisions: random hits crowded on a few diagonals, with
// the builder's release of the entries of chains now and then and a reset between two subject
// texts, give the same chains, the same subject end on every diagonal and the same tuple in use.
TEST_F(ScanHit, NarrowAndWideCellsMakeTheSameChains) {
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "ACGT"[rng() % 4];
  for (const ScanKind kind : {ScanKind::kSecond, ScanKind::kSelf}) {
    for (int64_t crit : {2, 1}) {
      HitBench wide(kind, 3000, crit, text, text, false), narrow(kind, 3000, crit, text, text, true);
      ASSERT_NE(narrow.h.tab.pos32, nullptr);
      ASSERT_EQ(wide.h.tab.pos32, nullptr);
      wide.f.min_score = narrow.f.min_score = 30;
      auto release_some = [&](HitBench& b, unsigned pick) {  // what the builder does when it takes a chain
        unsigned n = 0;
        for (TupleList* tl = b.f.tl_first->next; tl; tl = tl->next, ++n)
          if (n % 3 == pick % 3)
            for (const Tuple* t = tl->first; t; t = t->next) {
              Tuple*& slot = b.h.tab.ptr[b.slot(t->diag)];
              if (slot == t) slot = nullptr;
            }
      };
      auto run_of = [](const Tuple* t) { return t ? TupleRun{t->end, t->diag, t->size} : TupleRun{-1, -1, -1}; };
      for (int round = 0; round < 2; ++round) {
        int64_t s_end = 20;
        for (int i = 0; i < 6000; ++i) {
          // mostly close hits, now and then a gap past rho that leaves the diagonals' entries stale
          s_end += rng() % 40 ? static_cast<int64_t>(rng() % 3) : 140 + static_cast<int64_t>(rng() % 60);
          if (s_end > 2990) break;
          const int64_t band = kind == ScanKind::kSelf ? 40 + static_cast<int64_t>(rng() % 5) * 9 : static_cast<int64_t>(rng() % 5) * 9 - 18;
          int64_t q_end = s_end - band - static_cast<int64_t>(rng() % 4);
          if (kind == ScanKind::kSelf && q_end >= s_end) q_end = s_end - 1;
          if (q_end < 12 || q_end > 3000) continue;
          const int64_t span = rng() % 2 ? 12 : 15;
          if (s_end < span) continue;
          wide.hit(q_end, s_end, span);
          narrow.hit(q_end, s_end, span);
          if (i % 97 == 0) {
            const unsigned pick = static_cast<unsigned>(rng());
            release_some(wide, pick);
            release_some(narrow, pick);
          }
        }
        SCOPED_TRACE(std::string(kind == ScanKind::kSelf ? "self" : "second") + " c" + std::to_string(crit) + " round " +
                     std::to_string(round));
        ASSERT_EQ(narrow.chains(), wide.chains());
        EXPECT_GT(wide.chains().size(), 3u);
        for (int64_t slot = 0; slot < wide.cells(); ++slot) {
          const int64_t c = narrow.h.tab.pos32[slot];
          ASSERT_EQ(c < 0 ? c : c >> 1, wide.h.tab.pos[slot]) << "slot " << slot;
          const Tuple* in_use = c >= 0 && (c & 1) ? narrow.h.tab.ptr[slot] : nullptr;
          ASSERT_EQ(run_of(in_use), run_of(wide.h.tab.ptr[slot])) << "slot " << slot;
        }
        if (kind == ScanKind::kSecond) {
          reset_diag_tables(&wide.h.tab);
          reset_diag_tables(&narrow.h.tab);
        }
      }
    }
  }
}

// 32-bit cells first look at the whole neighbourhood of a hit in one test and search it in order
// only when something there reaches.  Against the ordered search of 64-bit cells, hits spread over
// every neighbour distance up to and past delta, with gaps just under and over rho (the end bounds on
// both sides of the diagonal), give the same chains and cells: for neighbourhoods of 1 to 15 cells
// (delta 0 to 7: groups of four cells, the last one overlapping the one before it or padded past the
// neighbourhood) and one of 17 (delta 8: searched in order only), near the start of the subject
// (subject bound below zero), at the table's wrap (its last slot and slot 0 side by side) and at the edges
// of the possible diagonals (clamped neighbourhoods).
TEST(ScanHitNeighbourhood, OneLookGivesTheOrderedSearchChains) {
  struct Case {
    const char* name;
    ScanKind kind;
    int64_t delta;
    int64_t s_from;  // first subject end (-1: just before the diagonal of the crowd reaches the table's wrap)
    int64_t band;    // diagonal of the crowd: s_end - q_end (self) or q_end itself (second)
  };
  const int64_t Lq = 3000, Ls = 40000;
  const std::vector<Case> cases = {
      {"second d6 start", ScanKind::kSecond, 6, 14, 1500},
      {"second d6 wrap", ScanKind::kSecond, 6, -1, 540},
      {"second d6 query end", ScanKind::kSecond, 6, 200, 2996},
      {"second d6 query start", ScanKind::kSecond, 6, 200, 14},
      {"second d7 wrap", ScanKind::kSecond, 7, -1, 540},
      {"second d3", ScanKind::kSecond, 3, 300, 1200},
      {"second d0", ScanKind::kSecond, 0, 300, 1200},
      {"second d1", ScanKind::kSecond, 1, 300, 1200},
      {"second d2", ScanKind::kSecond, 2, 300, 1200},
      {"second d4", ScanKind::kSecond, 4, 300, 1200},
      {"second d8 ordered only", ScanKind::kSecond, 8, 300, 1200},
      {"self d6", ScanKind::kSelf, 6, 14, 40},
      {"self d6 main diagonal", ScanKind::kSelf, 6, 300, 2},
      {"self d7", ScanKind::kSelf, 7, 1000, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup_run({"###-#@-##@##", "###--#-#--#-###"}, 135, c.delta);
    std::mt19937 rng(static_cast<unsigned>(c.delta * 1000 + c.s_from + c.band));
    std::string query, subject;
    for (int64_t i = 0; i < Lq; ++i) query += "ACGT"[rng() % 4];
    for (int64_t i = 0; i < Ls; ++i) subject += "ACGT"[rng() % 4];
    if (c.kind == ScanKind::kSelf) subject = query;
    const int64_t L2 = static_cast<int64_t>(subject.size());
    HitBench wide(c.kind, Lq, 2, query, subject, false), narrow(c.kind, Lq, 2, query, subject, true);
    ASSERT_NE(narrow.h.tab.pos32, nullptr);
    // diagonal cells = s_end - band + Lq: the crowd wraps eight positions later
    int64_t s_end = c.s_from >= 0 ? c.s_from : narrow.cells() - Lq + c.band - 8;
    for (int i = 0; i < 4000 && s_end < L2 - 1; ++i) {
      const unsigned r = rng() % 16;
      s_end += r < 12 ? static_cast<int64_t>(rng() % 3) : 120 + static_cast<int64_t>(rng() % 30);  // around rho
      if (s_end >= L2) break;
      const int64_t off = static_cast<int64_t>(rng() % 21) - 10;  // every neighbour distance, and beyond
      const int64_t q_end = c.kind == ScanKind::kSelf ? s_end - c.band - off : c.band + off;
      const int64_t span = rng() % 2 ? 12 : 15;
      if (q_end < span || q_end > Lq || s_end < span) continue;
      if (c.kind == ScanKind::kSelf && q_end >= s_end) continue;
      wide.hit(q_end, s_end, span);
      narrow.hit(q_end, s_end, span);
    }
    ASSERT_EQ(narrow.chains(), wide.chains());
    EXPECT_GT(wide.chains().size(), 3u);
    for (int64_t slot = 0; slot < wide.cells(); ++slot) {
      const int64_t cell = narrow.h.tab.pos32[slot];
      ASSERT_EQ(cell < 0 ? cell : cell >> 1, wide.h.tab.pos[slot]) << "slot " << slot;
    }
  }
}

// Diagonals that share a slot are never in use together once the table has more than Lq + rho
// cells.  Random hits over a subject many tables long, crowded on a few diagonals near both ends of
// the query (so that a diagonal now in use lies one table above one used a few hundred positions
// before), both hit criteria, the builder's release of chains now and then and (second text) a
// reset between two texts: a modular table of exactly Lq + rho + 1 cells gives the chains and
// counts of a table with a cell for every diagonal, in 32-bit and in 64-bit cells; a table of
// fewer than Lq cells does not (the fixture does meet shared slots).
TEST_F(ScanHit, SmallestModularTableMakesTheChainsOfOneCellPerDiagonal) {
  const int64_t rho = 135;
  std::mt19937 rng(11);
  auto random_text = [&](int64_t n) {
    std::string t;
    for (int64_t i = 0; i < n; ++i) t += "ACGT"[rng() % 4];
    return t;
  };
  const std::string query = random_text(400), second = random_text(9000), self = random_text(6000);
  auto run = [&](ScanKind kind, int64_t crit, bool narrow, DiagSlots slots, unsigned seed) {
    const std::string& q = kind == ScanKind::kSecond ? query : self;
    const std::string& subject = kind == ScanKind::kSecond ? second : self;
    const int64_t Lq = static_cast<int64_t>(q.size());
    HitBench b(kind, Lq, crit, q, subject, narrow, slots);
    b.f.min_score = 25;
    std::mt19937 r(seed);
    const int64_t Ls = static_cast<int64_t>(subject.size());
    std::vector<Chains> out;
    for (int round = 0; round < (kind == ScanKind::kSecond ? 2 : 1); ++round) {
      int64_t s_end = 12, low = 30, high = Lq - 30;
      for (int i = 0; i < 30000; ++i) {
        s_end += r() % 4 ? 0 : r() % 16 ? 1 : static_cast<int64_t>(r() % 100);
        if (s_end > Ls) break;
        if (r() % 64 == 0) low = 14 + static_cast<int64_t>(r() % 40);
        if (r() % 64 == 0) high = Lq - static_cast<int64_t>(r() % 40);
        const int64_t span = r() % 2 ? 12 : 15;
        const int64_t q_end = (r() % 2 ? low : high) + static_cast<int64_t>(r() % 9) - 4;
        if (q_end < span || q_end > Lq || s_end < span) continue;
        b.hit(q_end, s_end, span);
        if (i % 211 == 0) {  // what the builder does when it takes a chain
          for (TupleList* tl = b.f.tl_first->next; tl; tl = tl->next)
            for (const Tuple* t = tl->first; t; t = t->next) {
              Tuple*& entry = b.h.tab.ptr[b.slot(t->diag)];
              if (entry == t) entry = nullptr;
            }
          out.push_back(b.chains());
          TupleList* cur = b.f.tl_first->next;
          while (cur) FreeTupleList(&cur, b.f.tl_first, &b.f.tl_last);
        }
      }
      out.push_back(b.chains());
      if (kind == ScanKind::kSecond) reset_diag_tables(&b.h.tab);
    }
    const TaskCounters& c = b.f.counts;
    out.push_back({{{c.nb_single_hits, c.nb_chains_built, c.nb_single_hit_tests}, {c.nb_single_hit_exts, 0, 0}}});
    return out;
  };
  for (const ScanKind kind : {ScanKind::kSecond, ScanKind::kSelfReverse}) {
    for (const int64_t crit : {2, 1}) {
      SCOPED_TRACE(std::string(kind == ScanKind::kSelfReverse ? "reverse" : "second") + " c" + std::to_string(crit));
      const unsigned seed = static_cast<unsigned>(crit) * 7 + (kind == ScanKind::kSecond ? 0 : 1);
      const uint64_t Lq = kind == ScanKind::kSecond ? query.size() : self.size();
      const auto every = run(kind, crit, false, DiagSlots::power_of_two(uint64_t{1} << 14), seed);
      EXPECT_GT(every.size(), 20u);
      EXPECT_EQ(run(kind, crit, true, DiagSlots::modular(Lq + rho + 1), seed), every);
      EXPECT_EQ(run(kind, crit, false, DiagSlots::modular(Lq + rho + 1), seed), every);
      EXPECT_NE(run(kind, crit, false, DiagSlots::modular(Lq - 20), seed), every);
    }
  }
}

TEST(ScanTables, ModularUnlessDiagonalsMayReachTwoToThe32) {
  struct Case {
    int64_t Lq, rho, delta, longest;
    uint64_t cells;
    bool modular;
  };
  const std::vector<Case> cases = {
      {1000, 135, 6, 5000, 17536, true},             // need 17529: next multiple of 16 above it
      {1000, 135, 7, 5000, 17536, true},             // need 17530
      {0, 0, 0, 0, 16400, true},                     // need 16388
      {4641652, 135, 6, 4641652, 4658192, true},     // need 4658181 (the pair of E. coli genomes)
      {int64_t{1} << 31, 135, 6, (int64_t{1} << 31) - 20000, 2147500192, true},  // need 2^31 + 16529
      {int64_t{1} << 31, 135, 6, int64_t{1} << 31, uint64_t{1} << 32, false},
  };
  for (const Case& c : cases) {
    const DiagSlots s = diag_slots_for(c.Lq, c.rho, c.delta, c.longest);
    EXPECT_EQ(s.magic != 0, c.modular) << c.Lq;
    if (c.cells) {
      EXPECT_EQ(s.cells, c.cells) << c.Lq;
    }
  }
  // the remainder by multiplication, against %, over the whole range of 32-bit diagonals
  std::mt19937_64 rng(3);
  for (const uint64_t cells : {uint64_t{17}, uint64_t{17536}, uint64_t{4658192}, uint64_t{3000000019}}) {
    const DiagSlots s = DiagSlots::modular(cells);
    for (int i = 0; i < 20000; ++i) {
      const int64_t d = i < 8 ? (i < 4 ? i : (int64_t{1} << 32) - 1 - (i - 4)) : static_cast<int64_t>(rng() >> 32);
      ASSERT_EQ(static_cast<uint64_t>(s.of(d)), static_cast<uint64_t>(d) % cells) << d << " " << cells;
    }
  }
}

TEST(ScanTables, MaskIsSmallestPowerOfTwoMinusOneAboveTheReach) {
  struct Case {
    int64_t Lq, rho, delta, mask;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 32767},       // 16388
      {16379, 0, 0, 65535},   // 32767: strictly greater needed
      {16378, 0, 0, 32767},   // 32766
      {1000, 135, 6, 32767},  // 17529
      {100000, 135, 6, 131071}, {1 << 20, 0, 0, (1 << 21) - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(diag_mask_for(c.Lq, c.rho, c.delta), c.mask) << c.Lq;
}

TEST(ScanTables, FeatureSeesTheTupleTableWhileItExists) {
  Feature f{};
  DiagTables t;
  alloc_diag_tables(&t, DiagSlots::power_of_two(32768), false, &f);
  EXPECT_EQ(f.last_tuple_ptr_with_diag, t.ptr);
  EXPECT_EQ(f.diag_slots.cells, 32768u);
  EXPECT_EQ(t.used, nullptr);
  EXPECT_EQ(t.pos[0], -1);
  EXPECT_EQ(t.pos[32767], -1);
  free_diag_tables(&t, &f);
  EXPECT_EQ(f.last_tuple_ptr_with_diag, nullptr);
  EXPECT_EQ(t.pos, nullptr);
}

}  // namespace
}  // namespace dorv
