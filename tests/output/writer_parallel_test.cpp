// The parallel output of formats 1 and 5: a list longer than one block of records, on both query
// chunks and both strands, each record with a gapped stretch between two tuples (traced while the
// text is prepared), written whole and cut by -O inside the second block, gives the bytes of the
// one-thread loop with 2, 3 and 8 threads.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "output/writer.h"
#include "support/test_settings.h"
#include "writer_world.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;

namespace {

class ParallelOutput : public writer_test::WriterWorld {
 protected:
  // Record k: two tuples of 8 letters with a stretch between them that is longer on the subject.
  void make_records(std::size_t n) {
    records_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      MA& x = records_[k];
      x = MA{};
      x.chunk1 = static_cast<int64_t>((k / 7) % 2);
      x.reverse = static_cast<int8_t>((k / 3) % 2);
      const int64_t q = static_cast<int64_t>(k % 20), s = static_cast<int64_t>(k % 50);
      const int64_t gap = static_cast<int64_t>(k % 4);
      // query [q, q + 8) + [q + 10, q + 18); subject [s, s + 8) + [s + 10 + gap, s + 18 + gap)
      Tuple& b = tuples_store_.emplace_back(Tuple{nullptr, s + 18 + gap, (s + gap) - q, 8});
      Tuple& a = tuples_store_.emplace_back(Tuple{&b, s + 8, s - q, 8});
      x.tuples = &a;
      x.left1 = q;
      x.right1 = q + 18;
      x.left2 = s;
      x.right2 = s + 18 + gap;
      x.score = 20 + static_cast<int64_t>(k % 13);
      x.transitions = static_cast<int64_t>(k % 3);
      x.mutations[k % 3] = 1;
      x.entropy = 1.5f;
    }
  }
  std::string write(int64_t display, int64_t threads, int64_t limit) {
    g_settings.opt.display = display;
    g_settings.opt.nb_output = limit;
    g_settings.threads = threads;
    out.clear();
    output_MA_list(g_settings, g_inputs, link(records_));
    g_settings.threads = 1;
    return out;
  }
  std::vector<MA> records_;
  std::deque<Tuple> tuples_store_;
};

TEST_F(ParallelOutput, BlocksAndCutGiveTheOneThreadBytes) {
  make_records(9000);  // more than two blocks of records
  for (int64_t display : {1, 5}) {
    for (int64_t limit : {int64_t{1000000}, int64_t{5000}, int64_t{1}}) {
      const std::string one = write(display, 1, limit);
      ASSERT_FALSE(one.empty());
      for (int64_t threads : {2, 3, 8})
        EXPECT_TRUE(write(display, threads, limit) == one)
            << "-d " << display << " -O " << limit << ", " << threads << " threads";
    }
  }
}

TEST_F(ParallelOutput, EmptyAndSingleRecordLists) {
  for (int64_t display : {1, 5}) {
    records_.clear();
    EXPECT_EQ(write(display, 8, 1000000), "");
    make_records(1);
    const std::string one = write(display, 1, 1000000);
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(write(display, 8, 1000000), one);
  }
}

}  // namespace
