// A small run for the writer tests: a first file of two chunks ("q0", 100 letters; "q1", 50
// letters) with its reverse-complement slot, a second file of one chunk ("s0", 200 letters),
// lambda = ln 2 and K = 1, so that a score of 20 has bit score 20 and, with -S 1, the E-value
// 100 * 200 / 2^20.  Results are captured in `out`.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/result_stream.h"
#include "support/test_settings.h"

namespace writer_test {

class WriterWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    dorv_test::reset_test_settings();
    text1_.assign(150, 0);
    rev1_.assign(150, 1);
    text2_.assign(200, 2);
    dorv::SequenceData& s1 = dorv_test::g_inputs.seq1;
    s1.data = text1_.data();
    s1.size = 150;
    s1.nbchunks = 2;
    s1.chunkname = {"q0", "q1"};
    s1.chunksize = {100, 50};
    s1.chunkstart = {0, 100};
    dorv_test::g_inputs.rev_text = rev1_.data();
    dorv::SequenceData& s2 = dorv_test::g_inputs.seq2;
    s2.data = text2_.data();
    s2.size = 200;
    s2.nbchunks = 1;
    s2.chunkname = {"s0"};
    s2.chunksize = {200};
    s2.chunkstart = {0};
    dorv_test::g_settings.lambda = 0.6931471805599453;
    dorv_test::g_settings.K = 1.0;
    dorv_test::g_settings.opt.selected_chunk = 1;
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) dorv_test::g_settings.scoring.matrix[i][j] = (i % 16 == j % 16) ? 5 : -4;
    dorv_test::g_settings.scoring.maxabs = 5;
    dorv_test::g_settings.scoring.delta = 6;
    dorv::result_stream_capture(&out);
  }
  void TearDown() override {
    dorv::result_stream_capture(nullptr);
    dorv_test::reset_test_settings();
  }
  // A record with one tuple spanning it: query [l1, r1), subject [l2, r2) (equal lengths), score 20.
  dorv::MA record(int64_t chunk1, int8_t reverse, int64_t l1, int64_t r1, int64_t l2, int64_t r2) {
    dorv::MA x{};
    x.chunk1 = chunk1;
    x.reverse = reverse;
    x.left1 = l1;
    x.right1 = r1;
    x.left2 = l2;
    x.right2 = r2;
    x.score = 20;
    tuples_.push_back(dorv::Tuple{nullptr, r2, l2 - l1, r2 - l2});
    x.tuples = &tuples_.back();
    return x;
  }
  // Links the records in order; returns the first.
  static const dorv::MA* link(std::vector<dorv::MA>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) v[i].next = i + 1 < v.size() ? &v[i + 1] : nullptr;
    return v.empty() ? nullptr : &v[0];
  }
  std::string out;
  std::vector<uint8_t> text1_, rev1_, text2_;
  std::vector<dorv::Tuple> tuples_;

 public:
  WriterWorld() { tuples_.reserve(256); }  // records keep pointers into it
};

}  // namespace writer_test
