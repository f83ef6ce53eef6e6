// The record text's conversions against printf itself: every conversion the writer uses, over
// values of every magnitude (random bit patterns, the ranges of E-values, bit scores, identities
// and entropies, the rounding boundaries of each precision) and the special values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/result_stream.h"
#include "output/record_text.h"

using namespace dorv;

namespace {

struct Conversion {
  char conversion;
  int precision;
  int width;
};

// The conversions of the output formats: %g, %.2g, %.3g, %2g, %3g, %.2f, %3.2f, %.2e.
const Conversion kConversions[] = {{'g', 6, 0}, {'g', 2, 0}, {'g', 3, 0}, {'g', 6, 2},
                                   {'g', 6, 3}, {'f', 2, 0}, {'f', 2, 3}, {'e', 2, 0}};

std::string by_printf(double v, const Conversion& c) {
  char fmt[16];
  std::snprintf(fmt, sizeof fmt, "%%%d.%d%c", c.width, c.precision, c.conversion);
  char out[512];
  std::snprintf(out, sizeof out, fmt, v);
  return out;
}

std::string by_format_real(double v, const Conversion& c) {
  char out[512];
  const int n = format_real(out, sizeof out, v, c.conversion, c.precision, c.width);
  return n < 0 ? std::string("(does not fit)") : std::string(out, static_cast<std::size_t>(n));
}

std::vector<double> values() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           100.0,
                           99.995,
                           99.994999,
                           0.005,
                           0.015,
                           0.025,
                           9.5,
                           0.95,
                           9.995,
                           99999.5,
                           999999.5,
                           1e-5,
                           0.0001,
                           0.00009999995,
                           1e15,
                           1e16,
                           1e17,
                           123456789.0,
                           DBL_MIN,
                           DBL_MIN / 4,
                           DBL_MAX,
                           -DBL_MAX,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(20261225);
  for (int i = 0; i < 40000; ++i) {  // any finite double
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) v.push_back(d);
  }
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 40000; ++i) {
    v.push_back(std::pow(10.0, -320.0 * unit(rng) + 5.0));  // E-values
    v.push_back(1e5 * unit(rng));                          // bit scores
    v.push_back(static_cast<double>(static_cast<float>(2e4 * unit(rng))));
    v.push_back(100.0 - 200.0 * std::floor(1000 * unit(rng)) / std::floor(1 + 3000 * unit(rng)));  // identities
    v.push_back(static_cast<double>(static_cast<float>(6.0 * unit(rng))));                      // entropies
  }
  // Halves at the last digit kept, and their neighbours, for each precision.
  for (int e = -12; e <= 12; ++e)
    for (int m = 1; m < 1000; m += 7) {
      const double h = (m + 0.5) * std::pow(10.0, e);
      v.push_back(h);
      v.push_back(std::nextafter(h, 0.0));
      v.push_back(std::nextafter(h, 1e300));
    }
  return v;
}

}  // namespace

TEST(RecordText, ConversionsAreThoseOfPrintf) {
  const std::vector<double> vs = values();
  for (const Conversion& c : kConversions) {
    int shown = 0;
    for (double v : vs) {
      const std::string want = by_printf(v, c), got = by_format_real(v, c);
      if (want != got && shown++ < 5)
        ADD_FAILURE() << "%" << c.width << "." << c.precision << c.conversion << " of " << v << ": printf \"" << want
                      << "\", record text \"" << got << "\"";
    }
  }
}

// Integers as "%ld" writes them: every power of ten and its neighbours, both signs, the extremes.
TEST(RecordText, IntegersAreThoseOfPrintf) {
  std::vector<int64_t> vs = {0, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int64_t p = 1;; p *= 10) {
    for (const int64_t v : {p - 1, p, p + 1}) {
      vs.push_back(v);
      vs.push_back(-v);
    }
    if (p > std::numeric_limits<int64_t>::max() / 10) break;
  }
  std::string out;
  std::string want;
  result_stream_capture(&out);
  {
    RecordText t;
    for (const int64_t v : vs) {
      t.num(v).chr(' ');
      char buf[32];
      std::snprintf(buf, sizeof buf, "%ld ", static_cast<long>(v));
      want += buf;
    }
  }
  result_stream_capture(nullptr);
  EXPECT_EQ(out, want);
}

// The pieces reach the stream in order, and a text longer than the buffer (a long name, wide
// fixed-point values) is written whole.
TEST(RecordText, LongTextsAreWrittenWholeAndInOrder) {
  std::string out;
  result_stream_capture(&out);
  const std::string name(5000, 'n');
  {
    RecordText t;
    t.str("a\t").num(-42).chr('\t').str(name.c_str()).chr('\t').fixed(1e300, 2, 3).chr('\t');
    t.general(0.5, 6, 8).chr('|').scientific(12345.678, 2).chr('\n');
  }
  result_stream_capture(nullptr);
  char want_big[400];
  std::snprintf(want_big, sizeof want_big, "%3.2f", 1e300);
  EXPECT_EQ(out, "a\t-42\t" + name + "\t" + want_big + "\t     0.5|1.23e+04\n");
}
