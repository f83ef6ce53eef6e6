// The scan with its chains built by the pipeline gives what the scan that builds each chain at
// its hand-over gives: the same alignment records in the same order (coordinates, score, chunks,
// tuples), the same counters, -O histogram, threshold and messages.  Self, reverse and two-text
// scans of a text with planted repeats (many flushes), with builders of 1, 2, 3 and 8 threads
// (more than most test machines have cores) or all processors taken by scans (the scan builds its
// batches itself), and -O limits that never raise the threshold, raise it in the middle of the
// scan, or raise it several times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "hits/build_pipeline.h"
#include "hits/records_ops.h"
#include "hits/scan_engine.h"
#include "scan_support.h"
#include "support/test_settings.h"

using dorv_test::g_settings;

namespace dorv {
namespace {

using dorv_scan_test::codes;
using dorv_scan_test::query_of;
using dorv_scan_test::setup_run;
using dorv_scan_test::subject_inputs;

// Random letters with copies of earlier stretches (direct and inverted, about 8 % of letters
// changed), so that chains of every length reach every flush.
std::string planted_text(unsigned seed, std::size_t n) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    if (s.size() > 3000 && rng() % 3 == 0) {
      const std::size_t len = 200 + rng() % 1800;
      const std::size_t from = rng() % (s.size() - len);
      std::string piece = s.substr(from, len);
      if (rng() % 2) {
        std::string rc(piece.rbegin(), piece.rend());
        for (char& c : rc) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
        piece = rc;
      }
      for (char& c : piece)
        if (rng() % 12 == 0) c = "ACGT"[rng() % 4];
      s += piece;
    } else {
      for (int i = 0; i < 500; ++i) s += "ACGT"[rng() % 4];
    }
  }
  s.resize(n);
  return s;
}

struct ScanFeature {
  Feature f{};
  int64_t histogram[64] = {};
  explicit ScanFeature(int64_t threshold) {
    f.settings = &g_settings;
    f.buffer01 = static_cast<int64_t*>(xcalloc(kBuffer01Cells, sizeof(int64_t), "buffer01", "test"));
    f.buffer01_cells = kBuffer01Cells;
    f.MAcount = histogram;
    f.min_score = threshold;
    f.nb_marks = 0;
  }
  ~ScanFeature() {
    while (f.ma_first) {
      MA* next = f.ma_first->next;
      FreeMA(f.ma_first);
      f.ma_first = next;
    }
    std::free(f.buffer01);
  }
};

// Everything a scan hands back, as text.
std::string outcome(const Feature& f, const std::string& messages) {
  std::ostringstream o;
  o << "threshold " << f.min_score << "\nmessages " << messages << "\nhistogram";
  for (int k = 0; k < 64; ++k) o << ' ' << f.MAcount[k];
  const TaskCounters& c = f.counts;
  o << "\ncounts " << c.nb_single_hits << ' ' << c.nb_chains_built << ' ' << c.nb_align_tested << ' '
    << c.nb_align_detected << '\n';
  for (const MA* m = f.ma_first; m; m = m->next) {
    o << m->left1 << ' ' << m->left2 << ' ' << m->right1 << ' ' << m->right2 << ' ' << m->score << ' '
      << m->chunk1 << ' ' << m->chunk2 << ' ' << int(m->reverse) << " :";
    for (const Tuple* t = m->tuples; t; t = t->next) o << ' ' << t->end << '/' << t->diag << '/' << t->size;
    o << '\n';
  }
  return o.str();
}

enum class Kind { kSelf, kReverse, kTwoTexts };

// Scans with `pipe` (null: every chain built at its hand-over).
std::string scan(Kind kind, const std::vector<uint8_t>& text, const std::vector<uint8_t>& rev,
                 const std::vector<uint8_t>& second, BuildPipeline* pipe) {
  ScanFeature sf(40);
  sf.f.pipeline = pipe;
  std::string messages;
  {
    const MessageCapture capture(messages);
    const int64_t L = static_cast<int64_t>(text.size());
    if (kind == Kind::kSelf) {
      AssembleSelf(query_of(text.data(), L), &sf.f);
    } else if (kind == Kind::kReverse) {
      AssembleSelfReverse(query_of(rev.data(), L, 1), query_of(text.data(), L), &sf.f);
    } else {
      const int64_t n = static_cast<int64_t>(second.size());
      const int64_t sizes[3] = {n / 2, n / 4, n - n / 2 - n / 4};
      const int64_t starts[3] = {0, n / 2, n / 2 + n / 4};
      Assemble(query_of(text.data(), L), subject_inputs(second.data(), n, 3, sizes, starts), &sf.f);
    }
  }
  return outcome(sf.f, messages);
}

TEST(BuildPipeline, GivesTheRecordsOfTheBuildAtHandOver) {
  setup_run({"###-#@-##@##", "###--#-#--#-###"}, 40, 3);
  g_settings.scoring.gap_open = -16;
  g_settings.scoring.gap_ext = -4;
  g_settings.opt.xdrop = 25;
  const std::string letters = planted_text(7, 90000);
  const auto text = codes(letters);
  std::vector<uint8_t> rev(text.rbegin(), text.rend());
  for (auto& c : rev) c = kComplement[c];
  const auto second = codes(planted_text(8, 30000) + letters.substr(20000, 40000));

  struct Limit {
    int64_t nb_output;
    bool raises;
  };
  const Limit limits[] = {{1000000000, false}, {40, true}, {3, true}};
  const Kind kinds[] = {Kind::kSelf, Kind::kReverse, Kind::kTwoTexts};
  for (const Limit& lim : limits) {
    g_settings.opt.nb_output = lim.nb_output;
    for (const Kind kind : kinds) {
      SCOPED_TRACE("-O " + std::to_string(lim.nb_output) + " kind " + std::to_string(static_cast<int>(kind)));
      const std::string base = scan(kind, text, rev, second, nullptr);
      ASSERT_EQ(base.find("the score threshold is now") != std::string::npos, lim.raises) << base.substr(0, 300);
      ASSERT_GT(std::count(base.begin(), base.end(), '\n'), 12);  // records to compare
      for (const int threads : {1, 2, 3, 8}) {
        for (const bool crowded : {false, true}) {
          BuildWorkers workers(threads);
          if (crowded)  // every processor taken by scans: the scan builds each batch as it sends it
            for (int k = 0; k < threads; ++k) workers.scan_started();
          BuildPipeline pipe(&workers);
          EXPECT_EQ(scan(kind, text, rev, second, &pipe), base) << "threads " << threads << " crowded " << crowded;
        }
      }
    }
  }
}

// The one-hit criterion reads the threshold during the scan: the pipeline has every chain in at
// each flush, so a raise reaches the scan where it does in order.
TEST(BuildPipeline, OneHitScanSeesTheRaisedThreshold) {
  setup_run({"###-#@-##@##", "###--#-#--#-###"}, 40, 3);
  g_settings.scoring.gap_open = -16;
  g_settings.scoring.gap_ext = -4;
  g_settings.opt.xdrop = 25;
  g_settings.opt.hit_criterion = 1;
  g_settings.opt.nb_output = 5;
  const auto text = codes(planted_text(9, 70000));
  const std::string base = scan(Kind::kSelf, text, {}, {}, nullptr);
  ASSERT_NE(base.find("the score threshold is now"), std::string::npos);
  for (const int threads : {2, 8}) {
    BuildWorkers workers(threads);
    BuildPipeline pipe(&workers);
    EXPECT_EQ(scan(Kind::kSelf, text, {}, {}, &pipe), base) << "threads " << threads;
  }
}

}  // namespace
}  // namespace dorv
