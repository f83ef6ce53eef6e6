// What CreateData stores: letters, chunk tables, names, and the base and trinucleotide counts.
#include <gtest/gtest.h>

#include "reader_support.h"

using namespace reader_test;

namespace {

// Runs the reader on small texts and compares what it stores and counts with tables of expected
// values. Each StoreCase goes through a fixture file and read_path, and its list of Chunk rows is
// then matched by position with the reader's parallel name, start and size tables. Stored codes
// are turned back into letters before they are compared. CountCase rows check the base and
// trinucleotide counters in the same way, and separate tests cover the unused tail, counters that
// do not start at zero and a real genome.
struct Chunk {
  std::string name;
  std::string text;
  int64_t start;
};

struct StoreCase {
  const char* what;
  std::string input;
  // All letters read, including those before the first header that no chunk holds:
  // "ACGTACGT\n>x\nTT\n" gives 10 although its chunk has 2.
  int64_t size;
  std::vector<Chunk> chunks;  // name "<file>" stands for the file name
  std::string err = "";       // what the read writes on standard error, "@" for the file name
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

class ReaderStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(ReaderStore, ChunksNamesAndLetters) {
  const StoreCase& c = GetParam();
  Fixture f(c.input);
  ReadOutcome r = read_path(f.path);
  // A fatal error leaves no finished tables to compare, so the test stops here and shows the
  // message.
  ASSERT_EQ(r.status, -1) << r.err;
  std::string err = c.err;
  // One replacement is made, so an expected text may hold a single "@"; an empty text stays empty.
  if (const size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, f.path);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.seq.size, c.size);
  // These counts are ASSERTs because the loop below indexes all three tables by k.
  ASSERT_EQ(r.seq.nbchunks, static_cast<int64_t>(c.chunks.size()));
  ASSERT_EQ(r.seq.chunkname.size(), c.chunks.size());
  ASSERT_EQ(r.seq.chunksize.size(), c.chunks.size());
  ASSERT_EQ(r.seq.chunkstart.size(), c.chunks.size());
  for (size_t k = 0; k < c.chunks.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.seq.chunkname[k], c.chunks[k].name == "<file>" ? f.path : c.chunks[k].name);
    EXPECT_EQ(r.seq.chunkstart[k], c.chunks[k].start);
    // The text is cut out by the stored start and size, so a wrong chunksize shows up here as a
    // text of the wrong length.
    EXPECT_EQ(chunk_text(r.seq, static_cast<int64_t>(k)), c.chunks[k].text);
  }
}

const std::string kLong(1500, 'x');

// The IUPAC case has 10 ambiguity letters besides N, in two cases: 20 of 32 is 62.5%, reported as
// 62%, so N is not counted among them. A record without letters gives up its slot: in ">a\n>b\nAC"
// b becomes chunk 0, and d later starts at 2. Letters before the first header do not shift the
// chunks, so x still starts at 0. The NUL case states its length of 11 bytes, otherwise the input
// would end at the NUL. The last case joins lines of 32 and 33 letters into 65.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderStore,
    ::testing::Values(
        StoreCase{"no header: one chunk named by the file", "ACGT NNNN\tacgu\n", 12, {{"<file>", "ACGTNNNNacgu", 0}}},
        StoreCase{"every IUPAC letter in both cases keeps its code",
                  ">all\nACGTRYNUKWSMVHDB\nacgtrynukwsmvhdb\n",
                  32,
                  {{"all", "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb", 0}},
                  // 20 of the 32 letters are ambiguity codes
                  "* Warning : file \"@\" : 62% of its letters are IUPAC ambiguity codes: is it really DNA ?\n"},
        StoreCase{"blanks in names become underscores, the first one included",
                  "> first seq\nAC\n>a\tb  c\nGT\n",
                  4,
                  {{"_first_seq", "AC", 0}, {"a_b__c", "GT", 2}}},
        StoreCase{"the three header starts", ">x\nA\n#y\nC\n:z\nG\n", 3, {{"x", "A", 0}, {"y", "C", 1}, {"z", "G", 2}}},
        StoreCase{"empty records are dropped and their slots reused",
                  ">a\n>b\nAC\n>c\n\n\n>d\nGT\n>e\n",
                  4,
                  {{"b", "AC", 0}, {"d", "GT", 2}}},
        StoreCase{"letters before the first header belong to no chunk", "ACGTACGT\n>x\nTT\n", 10, {{"x", "TT", 0}}},
        StoreCase{"headers with no letter after them leave the file as one chunk",
                  "ACGT\n>x\n>y\n",
                  4,
                  {{"<file>", "ACGT", 0}}},
        StoreCase{"a header cut by the end of the file makes no chunk", ">a\nAC\n>b", 2, {{"a", "AC", 0}}},
        StoreCase{"a name is the line up to CR", ">x y\r\nAC\r\nGT\r\n", 4, {{"x_y", "ACGT", 0}}},
        StoreCase{"a NUL byte ends the name but not the header line",
                  std::string(">ab\0cd>\nAC\n", 11),
                  2,
                  {{"ab", "AC", 0}}},
        StoreCase{
            "header characters inside a header line are part of the name", ">a>b#c:d\nAC\n", 2, {{"a>b#c:d", "AC", 0}}},
        StoreCase{"names are cut at 1024 characters", ">" + kLong + "\nAC\n", 2, {{kLong.substr(0, 1024), "AC", 0}}},
        StoreCase{"a header line of exactly 1024 characters is kept whole",
                  ">" + kLong.substr(0, 1024) + "\nAC\n",
                  2,
                  {{kLong.substr(0, 1024), "AC", 0}}},
        StoreCase{"an empty header line gives an empty name", ">\nAC\n", 2, {{"", "AC", 0}}},
        StoreCase{"a chunk without line end at the end of the file", ">a\nACG", 3, {{"a", "ACG", 0}}},
        StoreCase{"long lines of plain bases in both cases",
                  ">x\nACGTacgtTTGGccaaGATCgatcAAAAtttt\nacgtACGTaaccGGTTacgtACGTaaccGGTTN\n",
                  65,
                  {{"x", "ACGTacgtTTGGccaaGATCgatcAAAAttttacgtACGTaaccGGTTacgtACGTaaccGGTTN", 0}}}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return "case" + std::to_string(info.index); });

TEST(ReaderStore, TailLeftByLettersBeforeTheFirstHeaderHoldsCodeZero) {
  // 8 letters before the header, 2 in the chunk: positions 2..9 are never written by a chunk.
  Fixture f("GGGGGGGG\n>x\nTT\n");
  ReadOutcome r = read_path(f.path);
  ASSERT_EQ(r.status, -1);
  // Guards the loop, which reads stored codes up to index 9.
  ASSERT_EQ(r.seq.size, 10);
  for (int64_t i = 2; i < 10; ++i) EXPECT_EQ(r.seq.data[i], 0) << i;
  // A shorter prefix than the chunk leaves nothing behind.
  ReadOutcome s = read_text("G\n>x\nTTTT\n");
  // One letter before the header and four after it make 5. The chunk fills positions 0 to 3, over
  // the place of the early G, and leaves position 4 at zero.
  ASSERT_EQ(s.seq.size, 5);
  EXPECT_EQ(letters(s.seq, 0, 4), "TTTT");
  EXPECT_EQ(s.seq.data[4], 0);
}

struct CountCase {
  const char* what;
  std::string input;
  // Counts in the order A, C, G, T, the same order tri_index uses for its digits; U is counted
  // with T.
  int64_t base[4];
  std::vector<std::pair<const char*, int64_t>> trinucs;  // every non-zero trinucleotide count
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class ReaderCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ReaderCounts, BasesAndTrinucleotides) {
  const CountCase& c = GetParam();
  ReadOutcome r = read_text(c.input);
  ASSERT_EQ(r.status, -1) << r.err;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.base[i], c.base[i]) << "base " << i;
  int64_t expected[64] = {};
  // Words not listed keep the expected count 0, so an extra word fails too. The index is a base-4
  // number: ACG is 16*0 + 4*1 + 2 = 6 and CGT is 16*1 + 4*2 + 3 = 27.
  for (auto& [word, count] : c.trinucs) expected[tri_index(word)] = count;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.trinuc[i], expected[i]) << "trinucleotide " << i;
}

// A run of n bases in one chunk gives n - 2 words: the 60 G on two lines give 58, and AAAA gives
// 2. Where the state must be reset, the sequences are chosen so that a missed reset would show: AC
// followed by GT would add ACG and CGT.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderCounts,
    ::testing::Values(CountCase{"an ambiguity letter is skipped without resetting",
                                ">x\nACGNT\n",
                                {1, 1, 1, 1},
                                {{"ACG", 1}, {"CGT", 1}}},
                      CountCase{"trinucleotides never span two chunks", ">a\nAC\n>b\nGT\n", {1, 1, 1, 1}, {}},
                      CountCase{"line ends, blanks and invalid characters do not break a word",
                                ">a\nAC\nG T\nX\n",
                                {1, 1, 1, 1},
                                {{"ACG", 1}, {"CGT", 1}}},
                      CountCase{"lower case and U count as their bases",
                                ">a\nacgu\nU\n",
                                {1, 1, 1, 2},
                                {{"ACG", 1}, {"CGT", 1}, {"GTT", 1}}},
                      CountCase{"every ambiguity code is skipped", ">a\nARYKWSMVHDBNrykwsmvhdbnC\n", {1, 1, 0, 0}, {}},
                      CountCase{"letters before the first header are counted, then the state is reset",
                                "AAAA\n>x\nCC\n",
                                {4, 2, 0, 0},
                                {{"AAA", 2}}},
                      CountCase{"a long line of one base",
                                ">a\n" + std::string(40, 'G') + "\n" + std::string(20, 'g') + "\n",
                                {0, 0, 60, 0},
                                {{"GGG", 58}}},
                      CountCase{"an empty record resets the state too", ">a\nAC\n>b\n>c\nGT\n", {1, 1, 1, 1}, {}}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return "case" + std::to_string(info.index); });

TEST(ReaderCounts, CountsAreAddedToTheCallersArrays) {
  Fixture f(">a\nACGT\n");
  ReadOutcome r;
  r.base[0] = 10;
  r.trinuc[tri_index("ACG")] = 5;
  // Called directly because read_path starts from a fresh outcome with zeroed counters; here A
  // must go from 10 to 11 and ACG from 5 to 6.
  dorv::CreateData(f.path.c_str(), &r.seq, r.base, r.trinuc);
  EXPECT_EQ(r.base[0], 11);
  EXPECT_EQ(r.base[3], 1);
  EXPECT_EQ(r.trinuc[tri_index("ACG")], 6);
  EXPECT_EQ(r.trinuc[tri_index("CGT")], 1);
}

TEST(ReaderStore, RealMitochondrialGenome) {
  // A real record (upper and lower case): one chunk, the name from its header line.
  ReadOutcome r = read_path(dorv_test::data("humanMito.fa"));
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.seq.nbchunks, 1);
  EXPECT_EQ(r.seq.chunkname[0], "humanMito");
  EXPECT_EQ(r.seq.size, 16571);
  EXPECT_EQ(r.seq.chunksize[0], 16571);
  EXPECT_EQ(letters(r.seq, 0, 10), "GATCACAGGT");
  // Position 16561 plus 10 is the full size, so these are the last ten letters.
  EXPECT_EQ(letters(r.seq, 16561, 10), "CATCACGATG");
  // The four counts add up to 16571, the size of the sequence, so each letter in it is a plain
  // base.
  const int64_t base[4] = {5113, 5192, 2180, 4086};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.base[i], base[i]);
  int64_t words = 0;
  for (int i = 0; i < 64; ++i) words += r.trinuc[i];
  EXPECT_EQ(words, 16571 - 2);
  EXPECT_EQ(r.trinuc[tri_index("AAA")], 522);
  EXPECT_EQ(r.trinuc[tri_index("ACG")], 120);
}

}  // namespace
