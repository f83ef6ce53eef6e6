// The partial results file: what is written is read back field for field (records, tuples,
// counters, histogram, messages, header), and a file cut at any byte or with any byte changed is
// refused, never read as sound.
#include "order/partial.h"

#include <gtest/gtest.h>

#include <string>

#include "common/result_stream.h"
#include "hits/record_pool.h"
#include "hits/records_ops.h"

namespace {

using dorv::MA;
using dorv::PartialFault;
using dorv::PartialFile;
using dorv::PartialHeader;
using dorv::PartialTaskResult;
using dorv::Tuple;

// Builds a record with the given number of tuples. It comes from the record pool, so it has to be
// given back with FreeMA, as free_file does.
MA* make_record(int64_t seed, int tuples) {
  MA* m = static_cast<MA*>(dorv::pool_take_bytes(dorv::kPoolMA, sizeof(MA), "ma", "make_record"));
  *m = MA{};
  // Every field differs from the others and from record to record.
  m->left1 = seed + 1;
  m->left2 = seed + 2;
  m->right1 = seed + 3;
  // A negative value, so that losing the sign on the way through the file would show.
  m->right2 = -(seed + 4);
  m->score = seed * 1000 + 5;
  // Both floats are exact in binary and need at most five decimals for the seeds used, so the six
  // decimals of std::to_string in fields() show them in full.
  m->entropy = 1.9375f + static_cast<float>(seed);
  m->mutual_information = -0.03125f * static_cast<float>(seed + 1);
  for (int i = 0; i < 3; ++i) m->mutations[i] = seed + 10 + i;
  m->transitions = seed + 13;
  m->transversions = seed + 14;
  m->gaps = seed + 15;
  m->q_base_insert = seed + 16;
  m->t_base_insert = seed + 17;
  m->q_num_insert = seed + 18;
  m->t_num_insert = seed + 19;
  for (int i = 0; i < 3; ++i) m->mutations2[i] = seed + 20 + i;
  m->chunk1 = seed + 23;
  // Close to the largest 64-bit value, so storing it in fewer bits would change it.
  m->chunk2 = INT64_MAX - seed;
  m->reverse = static_cast<int8_t>(seed % 2);
  // Appends at the tail, so the tuples keep the order of t and a swapped order is noticed. With
  // zero tuples the loop leaves m->tuples as initialized.
  Tuple* tail = nullptr;
  for (int t = 0; t < tuples; ++t) {
    Tuple* x = dorv::CreateTuple(seed * 100 + t, -seed - t, t + 1);
    (tail ? tail->next : m->tuples) = x;
    tail = x;
  }
  return m;
}

// Turns a record and its tuples into text, so two records can be compared by content and a
// mismatch prints readable values. The next pointer is left out because addresses differ between
// the written and the read list.
std::string fields(const MA* m) {
  std::string s = std::to_string(m->left1) + " " + std::to_string(m->left2) + " " + std::to_string(m->right1) + " " +
                  std::to_string(m->right2) + " " + std::to_string(m->score) + " " + std::to_string(m->entropy) +
                  " " + std::to_string(m->mutual_information);
  // The elements of a braced list in a range-for must share one type, hence the cast of the
  // one-byte reverse field.
  for (int64_t v : {m->mutations[0], m->mutations[1], m->mutations[2], m->transitions, m->transversions, m->gaps,
                    m->q_base_insert, m->t_base_insert, m->q_num_insert, m->t_num_insert, m->mutations2[0],
                    m->mutations2[1], m->mutations2[2], m->chunk1, m->chunk2, static_cast<int64_t>(m->reverse)})
    s += " " + std::to_string(v);
  for (const Tuple* t = m->tuples; t; t = t->next)
    s += " [" + std::to_string(t->end) + "," + std::to_string(t->diag) + "," + std::to_string(t->size) + "]";
  return s;
}

std::string list_fields(const MA* first, const MA* last) {
  std::string s;
  // Ends at last, not at a null link, so records linked after last do not count. A null first
  // gives an empty string, which is how a task without records compares.
  for (const MA* m = first; m; m = m == last ? nullptr : m->next) s += fields(m) + "\n";
  return s;
}

// What went into the file, kept beside its bytes for comparison. The task results hold the written
// records, and each test has to free them at its end.
struct Written {
  PartialHeader header;
  PartialTaskResult tasks[2];
  std::string bytes;
};

Written write_sample() {
  Written w;
  PartialHeader& h = w.header;
  h.version = "1.14";
  h.options = "-r 2 -E 10 -p ###-#";
  // The space in the first name and the high bit set in its crc check that neither is cut or
  // misread.
  h.inputs = {{"a b.fa", 123, 0xdeadbeef}, {"c.fa", 4, 7}};
  h.shard = 2;
  h.shard_count = 3;
  // The entries at positions 1 and 2, counting from zero, end in 2 like h.shard, and those
  // positions are the task numbers given results below.
  h.tasks = {{0, 0, 0, 2, 1}, {0, 1, 0, 2, 2}, {1, 0, 0, 1, 2}, {1, 0, 1, 2, 3}};
  PartialTaskResult& a = w.tasks[0];
  a.task = 1;
  a.counts.nb_single_hits = 77;
  a.counts.cpu_align = 12345;
  a.counts.nb_align_linked = 3;
  // The first and the last of the 64 histogram slots, so a shift by one would show at either end.
  a.histogram.count[0] = 1;
  a.histogram.count[63] = 99;
  // Quotes, a trailing space and a newline must come back unchanged.
  a.messages = "* Warning : \"odd\" \n";
  // One record with tuples followed by one without, so the reader must find where each tuple list
  // stops.
  a.first = make_record(1, 3);
  a.first->next = make_record(2, 0);
  a.last = a.first->next;
  PartialTaskResult& b = w.tasks[1];  // a task without records
  b.task = 2;
  b.counts.nb_keys_removed = 5;
  std::string out;
  // The writer is given no target; its output goes to the result stream, so the capture must be in
  // place before the stream begins.
  dorv::result_stream_capture(&out);
  dorv::result_stream_begin();
  dorv::PartialWriter writer;
  writer.header(h);
  writer.task(a);
  writer.task(b);
  writer.finish();
  dorv::result_stream_end();
  // Detach the capture before out goes out of scope, or the stream would keep a pointer to a dead
  // string.
  dorv::result_stream_capture(nullptr);
  w.bytes = out;
  return w;
}

// Gives the records of each result back to the pool. Clearing the results afterwards keeps a
// second call from freeing the same records again.
void free_file(PartialFile& f) {
  for (PartialTaskResult& r : f.results)
    for (MA* m = r.first; m;) {
      // The successor is read before FreeMA, since the record must not be touched after it.
      MA* next = m == r.last ? nullptr : m->next;
      dorv::FreeMA(m);
      m = next;
    }
  f.results.clear();
}

TEST(PartialFile, WhatIsWrittenIsReadBack) {
  Written w = write_sample();
  PartialFile f;
  std::string why;
  // Stops the test on a fault, because the checks below index into inputs and results.
  ASSERT_EQ(dorv::read_partial(w.bytes, &f, &why), PartialFault::kNone) << why;
  EXPECT_EQ(f.header.version, "1.14");
  EXPECT_EQ(f.header.options, w.header.options);
  ASSERT_EQ(f.header.inputs.size(), 2u);
  EXPECT_EQ(f.header.inputs[0].name, "a b.fa");
  EXPECT_EQ(f.header.inputs[0].size, 123);
  EXPECT_EQ(f.header.inputs[0].crc, 0xdeadbeefu);
  EXPECT_EQ(f.header.inputs[1].name, "c.fa");
  EXPECT_EQ(f.header.shard, 2);
  EXPECT_EQ(f.header.shard_count, 3);
  EXPECT_EQ(f.header.tasks, w.header.tasks);
  ASSERT_EQ(f.results.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const PartialTaskResult& got = f.results[i];
    const PartialTaskResult& want = w.tasks[i];
    EXPECT_EQ(got.task, want.task);
    EXPECT_EQ(got.messages, want.messages);
    EXPECT_EQ(got.counts.nb_single_hits, want.counts.nb_single_hits);
    EXPECT_EQ(got.counts.cpu_align, want.counts.cpu_align);
    EXPECT_EQ(got.counts.nb_align_linked, want.counts.nb_align_linked);
    EXPECT_EQ(got.counts.nb_keys_removed, want.counts.nb_keys_removed);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(got.histogram.count[k], want.histogram.count[k]);
    EXPECT_EQ(list_fields(got.first, got.last), list_fields(want.first, want.last));
  }
  // list_fields stops at last and would not notice a stray link after it, so the null end is
  // checked separately.
  EXPECT_EQ(f.results[0].last->next, nullptr);
  free_file(f);
  // Wraps each written result in a PartialFile so that free_file can release it. The copies share
  // the records, so the pointers left in w.tasks must not be used from here on.
  for (PartialTaskResult& r : w.tasks) {
    PartialFile keep;
    keep.results.push_back(r);
    free_file(keep);
  }
}

TEST(PartialFile, CutOrChangedFilesAreRefused) {
  Written w = write_sample();
  const std::string& bytes = w.bytes;
  // Length of the opening line, 21 bytes. A cut inside it, at 0 to 20, cannot be recognized as a
  // partial file; from 21 on the file is known for what it is and counts as cut short.
  const std::size_t magic = std::string("dorv partial results\n").size();
  // Stops one byte before the full length, because the whole file is valid.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    PartialFile f;
    std::string why;
    const PartialFault fault = dorv::read_partial(bytes.substr(0, n), &f, &why);
    EXPECT_EQ(fault, n < magic ? PartialFault::kNotPartial : PartialFault::kCutShort) << "cut at " << n;
    // A refused file may already have had records read into it, so they are released in both
    // loops.
    free_file(f);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    // Flipping a bit with XOR changes the byte whatever its value, so no round tests the original
    // by accident.
    changed[i] = static_cast<char>(changed[i] ^ 0x04);
    PartialFile f;
    std::string why;
    // Which fault is reported depends on the byte that was hit, so it is enough that there is one.
    EXPECT_NE(dorv::read_partial(changed, &f, &why), PartialFault::kNone) << "byte " << i;
    free_file(f);
  }
  for (PartialTaskResult& r : w.tasks) {
    PartialFile keep;
    keep.results.push_back(r);
    free_file(keep);
  }
}

}  // namespace
