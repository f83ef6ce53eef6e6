/*
 * Formats numbers as printf would and gathers the pieces of a record in a fixed buffer. Pieces go
 * in at buf_ + n_, and n_ never passes kSize, since a piece that lacks room causes a flush first.
 * format_real() touches its output only once the whole text is known to fit, which lets real()
 * flush and try again.
 */
#include "output/record_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/result_stream.h"

namespace dorv {

int format_real(char* out, std::size_t room, double v, char conversion, int precision, int width) {
  char digits[512];
  std::size_t len = 0;
  if (std::isfinite(v)) {
    const std::chars_format f = conversion == 'g'   ? std::chars_format::general
                                : conversion == 'f' ? std::chars_format::fixed
                                                    : std::chars_format::scientific;
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v, f, precision);
    if (r.ec != std::errc()) return -1;
    len = static_cast<std::size_t>(r.ptr - digits);
  } else {
    const char fmt[] = {'%', '.', '*', conversion, 0};
    const int n = std::snprintf(digits, sizeof digits, fmt, precision, v);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof digits) return -1;
    len = static_cast<std::size_t>(n);
  }
  // "3.14" with width 6 gets two spaces and returns 6; no terminating zero is written.
  const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > len ? static_cast<std::size_t>(width) - len : 0;
  if (pad + len > room) return -1;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, digits, len);
  return static_cast<int>(pad + len);
}

void RecordText::flush() {
  if (n_ == 0) return;
  const std::size_t n = n_;
  // Cleared before the write, so a later flush, such as the destructor's, cannot send the same
  // bytes twice.
  n_ = 0;
  result_write(buf_, n);
}

// Splits text across flushes: 3000 bytes into an empty buffer write out 2048 and leave 952
// buffered.
void RecordText::append(const char* p, std::size_t n) {
  while (n > 0) {
    if (n_ == kSize) flush();
    const std::size_t k = n < kSize - n_ ? n : kSize - n_;
    std::memcpy(buf_ + n_, p, k);
    n_ += k;
    p += k;
    n -= k;
  }
}

namespace {
// "00" .. "99".
constexpr struct TwoDigits {
  char d[200];
  constexpr TwoDigits() : d() {
    for (int i = 0; i < 100; ++i) {
      d[2 * i] = static_cast<char>('0' + i / 10);
      d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kTwoDigits;
}  // namespace

RecordText& RecordText::num(int64_t v) {
  // An int64_t takes at most 20 characters with its sign, so 24 are enough.
  if (kSize - n_ < 24) flush();
  char* p = buf_ + n_;
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    // Negating as unsigned also holds for the smallest int64_t, where -v would overflow.
    u = 0 - u;
  }
  // Two digits at a time from the right into a scratch of 20 (the most a uint64_t has), then copied.
  char digits[20];
  char* const end = digits + sizeof digits;
  char* q = end;
  // 12345 yields "45", then "23", and the 1 left over is placed below; 0 skips the loop and still
  // gives one digit.
  while (u >= 100) {
    q -= 2;
    std::memcpy(q, kTwoDigits.d + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    q -= 2;
    std::memcpy(q, kTwoDigits.d + 2 * u, 2);
  } else {
    *--q = static_cast<char>('0' + u);
  }
  const std::size_t len = static_cast<std::size_t>(end - q);
  std::memcpy(p, q, len);
  n_ = static_cast<std::size_t>(p + len - buf_);
  return *this;
}

RecordText& RecordText::real(double v, char conversion, int precision, int width) {
  int n = format_real(buf_ + n_, kSize - n_, v, conversion, precision, width);
  // The failure may only mean too little room left, so the retry has the whole buffer.
  if (n < 0) {
    flush();
    n = format_real(buf_, kSize, v, conversion, precision, width);
  }
  if (n < 0) {  // wider than the whole buffer: printf itself
    // Also reached when the digits exceed format_real()'s scratch, as 1e300 with 'f' and precision
    // 300 does (602 characters).
    flush();
    const char fmt[] = {'%', '*', '.', '*', conversion, 0};
    result_printf(fmt, width, precision, v);
    return *this;
  }
  n_ += static_cast<std::size_t>(n);
  return *this;
}

}  // namespace dorv
