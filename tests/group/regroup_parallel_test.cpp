// Regrouping the blocks of equal subject chunk at once gives the list of the pass in order: the
// same records (coordinates, scores, runs) in the same order, the same counters and messages,
// with 2, 3 and 8 stage threads (more than most test machines have cores), for lists whose
// blocks hold pieces to join, single records, and records that join nothing.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "group/group_world.h"
#include "group/regroup.h"

namespace group_test {
namespace {

// A list of `blocks` blocks (subject chunks 0, 1, ...; a chunk may come back after another one):
// each block holds alignments broken into pieces along nearby diagonals (which regrouping
// joins), with lone records between them; block sizes vary from one record to dozens.
void fill(GroupWorld& w, unsigned seed, int blocks) {
  std::mt19937 rng(seed);
  for (int b = 0; b < blocks; ++b) {
    const int64_t chunk = b == blocks - 1 ? 0 : b;  // the last block is chunk 0 again
    const int alignments = b % 4 == 1 ? 1 : 1 + static_cast<int>(rng() % 12);
    int64_t s = 100;
    for (int a = 0; a < alignments; ++a) {
      int64_t q = s + static_cast<int64_t>(rng() % 400);
      const int pieces = 1 + static_cast<int>(rng() % 4);
      for (int p = 0; p < pieces; ++p) {
        const int64_t size = 40 + static_cast<int64_t>(rng() % 200);
        w.add({{q, s, size}}, size * 4, chunk);
        const int64_t gap = 5 + static_cast<int64_t>(rng() % 60);
        s += size + gap;
        q += size + gap + static_cast<int64_t>(rng() % 7) - 3;  // a small shift of diagonal
      }
      s += 300 + static_cast<int64_t>(rng() % 3000);
    }
  }
}

std::string outcome(const GroupWorld& w, const std::string& messages) {
  std::ostringstream o;
  o << "messages " << messages << "\ncounts " << w.f.counts.nb_grouping_tests << ' ' << w.f.counts.nb_align_postpros
    << ' ' << w.f.counts.nb_align_linked << '\n';
  for (const MA* m : w.list()) {
    o << m->chunk2 << ' ' << m->left1 << ' ' << m->left2 << ' ' << m->right1 << ' ' << m->right2 << ' ' << m->score
      << " :";
    for (const auto& r : runs_of(m)) o << ' ' << r[0] << '/' << r[1] << '/' << r[2];
    o << '\n';
  }
  if (w.f.ma_last) o << "last " << w.f.ma_last->left2 << ' ' << (w.f.ma_last->next == nullptr) << '\n';
  return o.str();
}

std::string regroup(unsigned seed, int blocks, int64_t threads) {
  GroupWorld w;
  GroupPool pool;
  g_settings.filter_threads = threads;
  w.f.group_pool = threads > 1 ? &pool : nullptr;
  fill(w, seed, blocks);
  std::string messages;
  {
    const MessageCapture capture(messages);
    regroup_windows(&w.f);
  }
  return outcome(w, messages);
}

TEST(RegroupParallel, GivesTheListOfThePassInOrder) {
  struct Case {
    unsigned seed;
    int blocks;
  } cases[] = {{1, 1}, {2, 2}, {3, 7}, {4, 40}};
  for (const Case& c : cases) {
    const std::string base = regroup(c.seed, c.blocks, 1);
    SCOPED_TRACE("blocks " + std::to_string(c.blocks));
    for (const int64_t threads : {2, 3, 8}) EXPECT_EQ(regroup(c.seed, c.blocks, threads), base) << "threads " << threads;
  }
  // The lists do join pieces (the comparison is not between lists left alone).
  GroupWorld w;
  fill(w, 4, 40);
  const std::size_t before = w.list().size();
  regroup_windows(&w.f);
  EXPECT_GT(w.f.counts.nb_align_linked, 20);
  EXPECT_EQ(w.list().size() + static_cast<std::size_t>(w.f.counts.nb_align_linked), before);
}

}  // namespace
}  // namespace group_test
