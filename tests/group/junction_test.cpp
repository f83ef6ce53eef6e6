// The junction between two tuple chains and its application (cut of the first run taken from the
// later chain, runs that leave the chains).
#include "group/junction.h"

#include <gtest/gtest.h>

#include <vector>

#include "group_world.h"

using namespace dorv;
using group_test::GroupWorld;
using group_test::runs_of;
using group_test::Seg;

namespace {

// Compares node addresses, not coordinates, and gives the 0-based position in the chain. A null t,
// or a run of another chain, gives -1.
int index_of(const MA* ma, const Tuple* t) {
  int i = 0;
  for (const Tuple* x = ma->tuples; x; x = x->next, ++i)
    if (x == t) return i;
  return -1;
}

}  // namespace

TEST(Junction, ChoosesTheClosestPairOfRunsAndJoinsTheChains) {
  using Runs = std::vector<std::vector<int64_t>>;
  struct Case {
    const char* what;
    std::vector<Seg> l, r;
    int u, t;  // indices of the junction runs, -1 for none
    // Runs of L after the join, as query start, subject start, size; left empty without a
    // junction, since the loop then stops before comparing it.
    Runs chain;
  };
  // Worked numbers: in the overlap case the run of L ends at 100/200 and the later one starts at
  // 95/195, so 5 is cut from its front, giving {100, 200, 30}. In the subject-only case the
  // overlap is 50 - 45 = 5, and both starts still move by 5 to stay on the diagonal. Gaps of 1000
  // give a product of 1000000, past the limit; gaps of 700 give 490000. In the tie, both pairs
  // have gaps of 40 by 40.
  const Case cases[] = {
      {"gap of 10 on both", {{0, 0, 10}}, {{20, 20, 10}}, 0, 0, {{0, 0, 10}, {20, 20, 10}}},
      {"overlap: the later run is cut",
       {{0, 100, 50}, {60, 160, 40}},
       {{95, 195, 35}, {140, 240, 60}},
       1,
       0,
       {{0, 100, 50}, {60, 160, 40}, {100, 200, 30}, {140, 240, 60}}},
      {"cut on the subject only", {{0, 0, 50}}, {{52, 45, 20}}, 0, 0, {{0, 0, 50}, {57, 50, 15}}},
      {"later chain starts inside the first run",
       {{100, 100, 50}},
       {{90, 90, 50}, {160, 160, 40}},
       0,
       1,
       {{100, 100, 50}, {160, 160, 40}}},
      {"later chain lies wholly before", {{100, 100, 50}}, {{10, 10, 30}, {50, 50, 40}}, -1, -1, {}},
      {"gaps whose product reaches 524288", {{0, 0, 10}}, {{1010, 1010, 10}}, -1, -1, {}},
      {"gaps whose product stays under 524288", {{0, 0, 10}}, {{710, 710, 10}}, 0, 0, {{0, 0, 10}, {710, 710, 10}}},
      {"a later run of the first chain gives smaller gaps",
       {{0, 0, 10}, {20, 100, 10}},
       {{50, 50, 10}, {120, 120, 10}},
       1,
       1,
       {{0, 0, 10}, {20, 100, 10}, {120, 120, 10}}},
      {"equal products keep the first candidate",
       {{0, 0, 10}, {20, 100, 10}},
       {{50, 50, 10}, {70, 150, 10}},
       0,
       0,
       {{0, 0, 10}, {50, 50, 10}, {70, 150, 10}}},
      {"runs of the first chain up to the later start are skipped",
       {{0, 0, 10}, {15, 15, 10}, {30, 30, 10}},
       {{45, 45, 10}},
       2,
       0,
       {{0, 0, 10}, {15, 15, 10}, {30, 30, 10}, {45, 45, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GroupWorld w;
    MA* L = w.add(c.l, 100);
    MA* R = w.add(c.r, 100);
    Tuple* u = nullptr;
    Tuple* t = nullptr;
    const bool found = find_junction(L, R, &u, &t);
    // A mismatch ends the test here, so null runs never reach apply_junction.
    ASSERT_EQ(found, c.u >= 0);
    if (!found) continue;
    // Positions are read before the join, while each run still hangs in its own chain.
    EXPECT_EQ(index_of(L, u), c.u);
    EXPECT_EQ(index_of(R, t), c.t);
    apply_junction(L, R, u, t);
    R->tuples = nullptr;  // the chain now belongs to L
    EXPECT_EQ(runs_of(L), c.chain);
  }
}
