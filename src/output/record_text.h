// The text of one output record, built in a buffer with the conversions of printf and written to
// the result stream (common/result_stream.h) in large pieces instead of one formatted call per field.
//
//   RecordText t;
//   t.str("* score = ").num(x->score).str(" : bitscore = ").fixed(bits, 2).chr('\n');
//   t.flush();  // also done by the destructor
//
// Each conversion writes exactly the characters of the printf conversion named beside it (C locale):
// num %ld, str %s, chr %c, general %W.Pg, fixed %W.Pf, scientific %W.Pe (W the minimal width,
// right-aligned with spaces; 0: none).  Finite doubles go through std::to_chars, which the standard
// defines as printf's conversion with the same precision; infinities and NaNs through snprintf
// itself.  The buffer is written out whenever a piece would not fit, so a record of any length
// costs no allocation; the bytes reach the stream in their order either way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dorv {

class RecordText {
 public:
  RecordText() = default;
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;
  ~RecordText() { flush(); }

  RecordText& str(const char* s) {  // inline, so that the length of a literal is known when compiled
    const std::size_t n = std::strlen(s);
    if (n > kSize - n_) {
      append(s, n);
      return *this;
    }
    std::memcpy(buf_ + n_, s, n);
    n_ += n;
    return *this;
  }
  RecordText& chr(char c) {
    if (n_ == kSize) flush();
    buf_[n_++] = c;
    return *this;
  }
  RecordText& num(int64_t v);
  RecordText& general(double v, int precision, int width = 0) { return real(v, 'g', precision, width); }
  RecordText& fixed(double v, int precision, int width = 0) { return real(v, 'f', precision, width); }
  RecordText& scientific(double v, int precision, int width = 0) { return real(v, 'e', precision, width); }

  // Writes the text built so far to the result stream.
  void flush();

 private:
  static constexpr std::size_t kSize = 2048;
  RecordText& real(double v, char conversion, int precision, int width);
  void append(const char* p, std::size_t n);

  char buf_[kSize];
  std::size_t n_ = 0;
};

// The characters of printf's "%W.P<conversion>" for v (conversion 'g', 'f' or 'e') at out, which
// has room for `room` characters; returns their number, or -1 when they do not fit.
int format_real(char* out, std::size_t room, double v, char conversion, int precision, int width);

}  // namespace dorv
