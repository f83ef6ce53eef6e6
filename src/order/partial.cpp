// The partial results file: header text, task blocks, trailer (layout in the header of this file's
// .h and in docs/partial.md).
#include "order/partial.h"

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/result_stream.h"
#include "hits/record_pool.h"
#include "hits/records_ops.h"

namespace dorv {

namespace {

// Compared before anything else is read: a mismatch is reported as kNotPartial, not as damage.
constexpr char kMagic[] = "dorv partial results\n";
// Four bytes of "end ", eight hex digits and a newline; the fixed length lets read_partial find
// the trailer by counting back from the end.
constexpr std::size_t kTrailer = 13;  // "end XXXXXXXX\n"
// Must match the lists in record_to and record_from. No field count is stored in the file, so a
// different number would shift every later varint.
constexpr int kRecordFields = 23;

// Extends a running CRC, so feeding pieces in order gives the same value as the whole; a fresh one
// starts from 0.
uint32_t crc_of(uint32_t crc, const char* data, std::size_t n) {
  while (n > 0) {
    // zlib takes the length as a uInt, which may be narrower than size_t. Steps of at most 1 GiB
    // keep it from being truncated: 2.5 GiB goes in as 1, 1 and 0.5.
    const uInt step = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), step));
    data += step;
    n -= step;
  }
  return crc;
}

// A signed integer as a zigzag LEB128 varint: 7 bits a byte, low bits first, the high bit set on
// every byte but the last; 0, -1, 1, -2 ... become 0, 1, 2, 3 ...
void put_i64(std::string& out, int64_t v) {
  // The right shift gives all ones for a negative v and so flips the doubled value: -3 becomes -6
  // ^ -1 = 5. Doubling is done unsigned so that large values do not overflow.
  uint64_t z = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
  // For v = 300, z is 600 = 4 * 128 + 88, written as 0xd8 (88 with the high bit) and then 0x04.
  while (z >= 0x80) {
    out.push_back(static_cast<char>((z & 0x7f) | 0x80));
    z >>= 7;
  }
  out.push_back(static_cast<char>(z));
}

// Carries the exact bit pattern, so a float comes back unchanged without passing through decimal
// text. The unsigned step keeps the sign bit from spreading into the upper half.
int64_t float_bits(float f) { return static_cast<int64_t>(std::bit_cast<uint32_t>(f)); }

// The order of this list is the order in the file; counters_from must name the same counters in
// the same places.
void counters_to(const TaskCounters& c, int64_t v[14]) {
  const int64_t a[14] = {c.cpu_preproc,        c.cpu_chain,        c.cpu_align,         c.cpu_postproc,
                         c.nb_keys_removed,    c.nb_single_hits,   c.nb_single_hit_tests, c.nb_single_hit_exts,
                         c.nb_align_tested,    c.nb_chains_built,  c.nb_align_detected, c.nb_grouping_tests,
                         c.nb_align_postpros,  c.nb_align_linked};
  std::memcpy(v, a, sizeof a);
}

void counters_from(const int64_t v[14], TaskCounters* c) {
  int64_t* a[14] = {&c->cpu_preproc,       &c->cpu_chain,       &c->cpu_align,         &c->cpu_postproc,
                    &c->nb_keys_removed,   &c->nb_single_hits,  &c->nb_single_hit_tests, &c->nb_single_hit_exts,
                    &c->nb_align_tested,   &c->nb_chains_built, &c->nb_align_detected, &c->nb_grouping_tests,
                    &c->nb_align_postpros, &c->nb_align_linked};
  for (int i = 0; i < 14; ++i) *a[i] = v[i];
}

// Position in this list is the field's index in record_from, for example chunk1 at 20 and reverse
// at 22. The links and the tuples are not included; the task block carries the tuples separately.
void record_to(const MA& m, int64_t v[kRecordFields]) {
  const int64_t a[kRecordFields] = {m.left1,         m.left2,         m.right1,          m.right2,
                                    m.score,         float_bits(m.entropy), float_bits(m.mutual_information),
                                    m.mutations[0],  m.mutations[1],  m.mutations[2],    m.transitions,
                                    m.transversions, m.gaps,          m.q_base_insert,   m.t_base_insert,
                                    m.q_num_insert,  m.t_num_insert,  m.mutations2[0],   m.mutations2[1],
                                    m.mutations2[2], m.chunk1,        m.chunk2,          m.reverse};
  std::memcpy(v, a, sizeof a);
}

void record_from(const int64_t v[kRecordFields], MA* m) {
  m->left1 = v[0];
  m->left2 = v[1];
  m->right1 = v[2];
  m->right2 = v[3];
  m->score = v[4];
  // Undoes float_bits: the low 32 bits are the float's pattern.
  m->entropy = std::bit_cast<float>(static_cast<uint32_t>(v[5]));
  m->mutual_information = std::bit_cast<float>(static_cast<uint32_t>(v[6]));
  for (int i = 0; i < 3; ++i) m->mutations[i] = v[7 + i];
  m->transitions = v[10];
  m->transversions = v[11];
  m->gaps = v[12];
  m->q_base_insert = v[13];
  m->t_base_insert = v[14];
  m->q_num_insert = v[15];
  m->t_num_insert = v[16];
  for (int i = 0; i < 3; ++i) m->mutations2[i] = v[17 + i];
  m->chunk1 = v[20];
  m->chunk2 = v[21];
  m->reverse = static_cast<int8_t>(v[22]);
}

// Frees from first up to and including last, without following last's own link. The next pointer
// is read before FreeMA, since m may not be touched afterwards.
void free_list(MA* first, MA* last) {
  for (MA* m = first; m;) {
    MA* next = m == last ? nullptr : m->next;
    FreeMA(m);
    m = next;
  }
}

// A cursor over the bytes of a file; every read checks the bounds.
class Cursor {
 public:
  // Only points into the caller's bytes, which must stay alive and unchanged while the cursor is
  // used.
  Cursor(const char* p, std::size_t n) : p_(p), end_(p + n) {}
  // Gives the line without its newline and moves past it. An unterminated last line fails and
  // leaves the cursor where it was.
  bool line(std::string* out) {
    const void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
    if (!nl) return false;
    const char* e = static_cast<const char*>(nl);
    out->assign(p_, e);
    p_ = e + 1;
    return true;
  }
  bool bytes(std::size_t n, std::string* out) {
    // Compares n with what is left rather than forming p_ + n, which could run past the buffer for
    // a huge length read from the file.
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    out->assign(p_, n);
    p_ += n;
    return true;
  }
  bool i64(int64_t* v) {  // a zigzag varint (put_i64)
    uint64_t z = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      const uint8_t b = static_cast<uint8_t>(*p_++);
      // Nine bytes supply 63 bits, so the tenth may add only the top one: a larger value would
      // lose bits, and a set high bit would ask for an eleventh byte.
      if (shift == 63 && b > 1) return false;
      z |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        *v = static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
        return true;
      }
    }
    return false;
  }
  bool at_end() const { return p_ == end_; }

 private:
  const char* p_;
  const char* end_;
};

bool starts(const std::string& s, const char* prefix, std::string* rest) {
  const std::size_t n = std::strlen(prefix);
  // A string shorter than the prefix compares unequal, so it needs no length test; rest is written
  // only on a match.
  if (s.compare(0, n, prefix) != 0) return false;
  *rest = s.substr(n);
  return true;
}

// Expects the cursor just after the "format" line and, on success, leaves it on the first byte of
// the binary task blocks.
bool parse_header(Cursor& c, PartialHeader* h) {
  std::string l, rest;
  if (!c.line(&l) || !starts(l, "version ", &h->version)) return false;
  if (!c.line(&l) || !starts(l, "options ", &h->options)) return false;
  h->inputs.clear();
  for (;;) {
    if (!c.line(&l)) return false;
    // The number of inputs is not stored: the first line of another kind ends the list, and it
    // stays in l to be parsed as the shard line below.
    if (!starts(l, "input ", &rest)) break;
    long idx = 0, size = 0, len = 0;
    unsigned crc = 0;
    int used = 0;
    // %n stores how many characters were consumed and does not count in the result, hence 4. For
    // "1 5000 0a1b2c3d 4 q.fa", used is 18 and the remaining 22 - 18 = 4 characters match the
    // stated name length.
    if (std::sscanf(rest.c_str(), "%ld %ld %8x %ld %n", &idx, &size, &crc, &len, &used) != 4) return false;
    if (idx != static_cast<long>(h->inputs.size()) + 1 || len < 0 || rest.size() - used != static_cast<std::size_t>(len))
      return false;
    h->inputs.push_back({rest.substr(static_cast<std::size_t>(used)), size, crc});
  }
  long k = 0, n = 0, t = 0;
  if (!starts(l, "shard ", &rest) || std::sscanf(rest.c_str(), "%ld/%ld", &k, &n) != 2) return false;
  h->shard = k;
  h->shard_count = n;
  if (!c.line(&l) || !starts(l, "tasks ", &rest) || std::sscanf(rest.c_str(), "%ld", &t) != 1 || t < 0) return false;
  h->tasks.clear();
  for (long i = 0; i < t; ++i) {
    long idx = 0, chunk = 0, strand = 0, first = 0, end = 0, shard = 0;
    // Task indices run from 0 and must be consecutive, whereas the input lines above count from 1.
    if (!c.line(&l) || !starts(l, "task ", &rest) ||
        std::sscanf(rest.c_str(), "%ld %ld %ld %ld %ld %ld", &idx, &chunk, &strand, &first, &end, &shard) != 6 ||
        idx != i)
      return false;
    h->tasks.push_back({chunk, strand, first, end, shard});
  }
  return c.line(&l) && l == "records";
}

// Reads the fields in exactly the order PartialWriter::task writes them. On failure r keeps the
// records read so far, and the caller must free them.
bool parse_task(Cursor& c, PartialTaskResult* r) {
  int64_t v[64];
  if (!c.i64(&r->task)) return false;
  for (int i = 0; i < 14; ++i)
    if (!c.i64(&v[i])) return false;
  counters_from(v, &r->counts);
  for (int i = 0; i < 64; ++i)
    if (!c.i64(&r->histogram.count[i])) return false;
  int64_t len = 0, nb = 0;
  // The length comes from the file; bytes() checks it against what is left before copying
  // anything.
  if (!c.i64(&len) || len < 0 || !c.bytes(static_cast<std::size_t>(len), &r->messages)) return false;
  if (!c.i64(&nb) || nb < 0) return false;
  for (int64_t i = 0; i < nb; ++i) {
    for (int f = 0; f < kRecordFields; ++f)
      if (!c.i64(&v[f])) return false;
    int64_t nt = 0;
    if (!c.i64(&nt) || nt < 0) return false;
    MA* m = static_cast<MA*>(pool_take_bytes(kPoolMA, sizeof(MA), "ma", "read_partial"));
    *m = MA{};
    record_from(v, m);
    // The record is linked before its tuples are read, so that a failure among them still leaves
    // it reachable from r->first for freeing.
    if (r->last)
      r->last->next = m;
    else
      r->first = m;
    r->last = m;
    Tuple* tail = nullptr;
    int64_t e = 0, d = 0;
    for (int64_t j = 0; j < nt; ++j) {
      int64_t de = 0, dd = 0, s = 0;
      if (!c.i64(&de) || !c.i64(&dd) || !c.i64(&s)) return false;
      // Ends and diagonals are stored as differences, so running sums restore them: stored ends
      // 100, 30 become 100, 130. Both sums restart at 0 for each record.
      e += de;
      d += dd;
      Tuple* t = CreateTuple(e, d, s);
      if (tail)
        tail->next = t;
      else
        m->tuples = t;
      tail = t;
    }
  }
  return true;
}

}  // namespace

// Everything the checksum covers must go through here, in file order, because the reader
// recomputes it over all bytes before the trailer.
void PartialWriter::put(const std::string& bytes) {
  crc_ = crc_of(crc_, bytes.data(), bytes.size());
  result_write(bytes.data(), bytes.size());
}

void PartialWriter::header(const PartialHeader& h) {
  std::string s = kMagic;
  char line[256];
  std::snprintf(line, sizeof line, "format %ld\n", static_cast<long>(h.format));
  s += line;
  s += "version " + h.version + "\n";
  s += "options " + h.options + "\n";
  for (std::size_t i = 0; i < h.inputs.size(); ++i) {
    const PartialInput& in = h.inputs[i];
    // The name's length goes before it so that the reader can check that the rest of the line is
    // the whole name. Only numbers pass through the fixed buffer; strings of unknown length are
    // appended directly.
    std::snprintf(line, sizeof line, "input %zu %ld %08x %zu ", i + 1, static_cast<long>(in.size),
                  static_cast<unsigned>(in.crc), in.name.size());
    s += line + in.name + "\n";
  }
  std::snprintf(line, sizeof line, "shard %ld/%ld\ntasks %zu\n", static_cast<long>(h.shard),
                static_cast<long>(h.shard_count), h.tasks.size());
  s += line;
  for (std::size_t i = 0; i < h.tasks.size(); ++i) {
    const PartialTask& t = h.tasks[i];
    std::snprintf(line, sizeof line, "task %zu %ld %ld %ld %ld %ld\n", i, static_cast<long>(t.chunk),
                  static_cast<long>(t.strand), static_cast<long>(t.first), static_cast<long>(t.end),
                  static_cast<long>(t.shard));
    s += line;
  }
  s += "records\n";
  put(s);
}

// Builds the block in block_, which is cleared rather than recreated so its storage can be reused
// from task to task.
void PartialWriter::task(const PartialTaskResult& r) {
  std::string& b = block_;
  b.clear();
  put_i64(b, r.task);
  int64_t v[kRecordFields];
  counters_to(r.counts, v);
  for (int i = 0; i < 14; ++i) put_i64(b, v[i]);
  for (int i = 0; i < 64; ++i) put_i64(b, r.histogram.count[i]);
  put_i64(b, static_cast<int64_t>(r.messages.size()));
  b += r.messages;
  int64_t nb = 0;
  // The count precedes the records, so the list is walked twice. Both walks stop at r.last even if
  // its link leads on, which keeps the count and the records in agreement.
  for (const MA* m = r.first; m; m = m == r.last ? nullptr : m->next) ++nb;
  put_i64(b, nb);
  for (const MA* m = r.first; m; m = m == r.last ? nullptr : m->next) {
    record_to(*m, v);
    for (int f = 0; f < kRecordFields; ++f) put_i64(b, v[f]);
    int64_t nt = 0;
    for (const Tuple* t = m->tuples; t; t = t->next) ++nt;
    put_i64(b, nt);
    int64_t e = 0, d = 0;  // a tuple's end and diagonal as differences from the tuple before
    for (const Tuple* t = m->tuples; t; t = t->next) {
      put_i64(b, t->end - e);
      put_i64(b, t->diag - d);
      put_i64(b, t->size);
      e = t->end;
      d = t->diag;
    }
    // Writes out about every 1 MiB to bound the memory of a large task. Splitting is harmless
    // because the checksum runs on across calls to put.
    if (b.size() >= (1u << 20)) {
      put(b);
      b.clear();
    }
  }
  put(b);
}

// Must come after the last task. The trailer bypasses put because it holds the checksum and is not
// covered by it.
void PartialWriter::finish() {
  char line[32];
  std::snprintf(line, sizeof line, "end %08x\n", static_cast<unsigned>(crc_));
  result_write(line, std::strlen(line));
}

// Checks go from the outside in: magic, format, trailer, checksum, and only then the contents. On
// any fault no results are left to free, as long as file->results was empty on entry.
PartialFault read_partial(const std::string& bytes, PartialFile* file, std::string* why) {
  why->clear();
  const std::size_t magic = std::strlen(kMagic);
  if (bytes.compare(0, magic, kMagic) != 0) return PartialFault::kNotPartial;
  Cursor c(bytes.data() + magic, bytes.size() - magic);
  std::string l, rest;
  long format = 0;
  if (!c.line(&l)) return PartialFault::kCutShort;
  if (!starts(l, "format ", &rest) || std::sscanf(rest.c_str(), "%ld", &format) != 1) return PartialFault::kDamaged;
  file->header.format = format;
  // Tested before the trailer and checksum, so a file of another format is reported as such
  // without assuming the rest of its layout.
  if (format != kPartialFormat) return PartialFault::kOtherFormat;
  // The trailer first: a file cut short has none, a damaged one fails its checksum.
  if (bytes.size() < magic + kTrailer || bytes.compare(bytes.size() - kTrailer, 4, "end ") != 0 ||
      bytes.back() != '\n')
    return PartialFault::kCutShort;
  unsigned stored = 0;
  const std::string tail = bytes.substr(bytes.size() - kTrailer + 4, 8);
  char* endp = nullptr;
  stored = static_cast<unsigned>(std::strtoul(tail.c_str(), &endp, 16));
  // All eight characters must be hex digits; if parsing stops earlier, this is not a trailer.
  if (endp != tail.c_str() + 8) return PartialFault::kCutShort;
  const std::size_t body = bytes.size() - kTrailer;
  if (crc_of(0, bytes.data(), body) != stored) {
    *why = "checksum";
    return PartialFault::kDamaged;
  }
  // This cursor ends where the trailer begins, so at_end() marks the end of the last task block.
  // It starts again after the magic, and the format line is read once more just to step over it.
  Cursor b(bytes.data() + magic, body - magic);
  if (!b.line(&l) || !parse_header(b, &file->header)) {
    *why = "header";
    return PartialFault::kDamaged;
  }
  file->results.clear();
  while (!b.at_end()) {
    // The entry is added before parsing, so a block that fails halfway is in the vector when the
    // loop below frees the lists.
    file->results.emplace_back();
    if (!parse_task(b, &file->results.back())) {
      for (PartialTaskResult& r : file->results) free_list(r.first, r.last);
      file->results.clear();
      *why = "records";
      return PartialFault::kDamaged;
    }
  }
  return PartialFault::kNone;
}

// If the file cannot be opened, *crc and *size stay untouched. After a read error they describe
// the bytes read so far and the result is false; an empty file gives 0 and 0.
bool file_crc32(const std::string& name, uint32_t* crc, int64_t* size) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  std::unique_ptr<char[]> buf(new char[1 << 20]);
  uint32_t c = 0;
  int64_t n = 0;
  for (;;) {
    const std::size_t got = std::fread(buf.get(), 1, 1 << 20, f);
    if (got == 0) break;
    c = crc_of(c, buf.get(), got);
    n += static_cast<int64_t>(got);
  }
  // fread returns 0 both at the end and on an error. The two must be told apart before fclose,
  // after which f may no longer be used.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  *crc = c;
  *size = n;
  return ok;
}

}  // namespace dorv
