// Fast key extraction for one seed, shared by the index builder and the hit scanner.
//
// A KeyPlan is made once per seed with make_key_plan(seeds, seed number) from the normalised seed table
// (the plan points into it: keep the table alive while the plan is used).
// Seeds of span <= 32 read their key from a 64-bit register that holds the two-bit values of the
// 32 letters starting at the window start, the first letter in bits 63..62 (letters past the end of
// the text read as 0).  The key is gathered from that register with one shift-and-mask per run of
// contiguous kept bits ('#' keeps both bits of its letter, '@' only the low one, a joker none), so
// the first pattern position lands in the highest key bits exactly as the letter-by-letter rule.
// Longer seeds use the letter-by-letter rule (key_of_window_slow).
//
// The seed-breaking test is separate: a window [v, v + span) has a key only when no flagged letter
// lies in it; callers keep the position of the next flagged letter (BreakCursor) and compare.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/alphabet.h"
#include "common/options.h"

namespace dorv {

struct KeyPlan {
  int64_t span = 0;
  int64_t weight = 0;
  bool packed = false;  // span <= 32: key from the register
  int nb_runs = 0;
  uint8_t shift[64] = {};  // run r: (reg >> shift[r]) & mask[r]
  uint64_t mask[64] = {};
  const char* pattern = nullptr;  // normalised pattern ('#', '@', '-'), span characters
};

KeyPlan make_key_plan(const Seeds& seeds, int seed);

// Key of the window from the register (plan.packed only).
inline uint64_t key_from_register(const KeyPlan& plan, uint64_t reg) {
  uint64_t key = 0;
  for (int r = 0; r < plan.nb_runs; ++r) key |= (reg >> plan.shift[r]) & plan.mask[r];
  return key;
}

// Letter-by-letter key of text[v .. v + span - 1]; the caller has checked the breaking flags.
inline uint64_t key_of_window_slow(const KeyPlan& plan, const uint8_t* text, int64_t v) {
  uint64_t key = 0;
  for (int64_t k = 0; k < plan.span; ++k) {
    const char c = plan.pattern[k];
    const uint64_t x = kTwoBit[text[v + k]];
    if (c == '#')
      key = (key << 2) | x;
    else if (c == '@')
      key = (key << 1) | (x & 1);
  }
  return key;
}

// Register of the 32 letters starting at v (letters at or past `length` read as 0).
inline uint64_t load_register(const uint8_t* text, int64_t length, int64_t v) {
  uint64_t reg = 0;
  for (int k = 0; k < 32; ++k) {
    reg <<= 2;
    if (v + k < length) reg |= kTwoBit[text[v + k]];
  }
  return reg;
}

// Moves the register from window start v to v + 1.
inline uint64_t advance_register(uint64_t reg, const uint8_t* text, int64_t length, int64_t v) {
  reg <<= 2;
  if (v + 32 < length) reg |= kTwoBit[text[v + 32]];
  return reg;
}

// Position of the next seed-breaking letter at or after the window start.  The search reads eight
// letters at a time while none of them can be flagged: codes below the lowest flagged power of two
// (the plain upper-case bases 0..3 under every rule the program uses) are told by a mask.
struct BreakCursor {
  const uint8_t* text;
  int64_t length;
  const uint8_t* flags;  // 32 entries, 1 = seed-breaking
  int64_t next;          // smallest flagged position >= the last start given to at(), or length
  uint64_t high = 0;     // in every byte, the bits of the codes that may be flagged (0: none is told apart)

  BreakCursor(const uint8_t* t, int64_t len, const uint8_t* fl) : text(t), length(len), flags(fl), next(-1) {
    int clear = 0;  // codes 0 .. clear - 1 are not flagged, clear a power of two
    for (int p = 1; p <= 32; p *= 2) {
      bool none = true;
      for (int c = 0; c < p; ++c) none = none && !flags[c];
      if (!none) break;
      clear = p;
    }
    if (clear > 0) high = ~uint64_t{0} / 255 * static_cast<uint8_t>(~(clear - 1));
  }

  // Next flagged position >= v; v must not decrease between calls.
  int64_t at(int64_t v) {
    if (next < v) next = search(v);
    return next;
  }

 private:
  // Out of line, so that the callers' loops keep only the test above.
  [[gnu::noinline]] int64_t search(int64_t p) const {
    if (high == 0) {
      while (p < length && !flags[text[p]]) ++p;
      return p;
    }
    for (;;) {
      for (; p + 8 <= length; p += 8) {
        uint64_t w;
        std::memcpy(&w, text + p, 8);
        if (w & high) break;
      }
      const int64_t e = p + 8 < length ? p + 8 : length;
      while (p < e && !flags[text[p]]) ++p;
      if (p < e || p >= length) return p;
    }
  }
};

}  // namespace dorv
