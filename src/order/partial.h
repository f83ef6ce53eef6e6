// Partial results files: what one shard of a run (--shard K/N --partial FILE) hands to the merge
// (--merge).  The layout is described for users in docs/partial.md.
//
// A file is a text header, a binary body and a text trailer:
//   dorv partial results\n          (magic line)
//   format 1\n
//   version V\n                     (dorv's version)
//   options TEXT\n                  (the option vector of the run, one line)
//   input I SIZE CRC LEN NAME\n     (one line per input file: CRC the zlib crc32 of its bytes as
//                                    stored, in 8 hex digits; LEN the byte length of NAME)
//   shard K/N\n
//   tasks T\n
//   task I CHUNK STRAND FIRST END SHARD\n   (T lines: the whole run's tasks in run order)
//   records\n
//   BODY                            (one block per task of this shard, in task order)
//   end CRC\n                       (crc32 of every byte before "end", 8 hex digits)
// A block is signed integers, each a zigzag LEB128 varint: the task index, the 14 counters, the 64
// counts of the -O histogram, the length of the task's messages and their bytes, the number of
// records, then each record (23 fields, then its number of tuples and 3 integers per tuple: end
// and diagonal as differences from the tuple before, size).
//
// PartialWriter streams a file through result_write (the result stream makes it atomic):
//   PartialWriter w; w.header(h); w.task(r) ...; w.finish();
// read_partial(bytes, &file, &why) parses a whole file read into memory and returns the fault it
// found (kNone when it is sound); the records are made with the search's record pool and are the
// caller's (FreeMA).  Trace caches are not kept: the output traces a record again when it needs to.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/feature.h"
#include "common/records.h"

namespace dorv {

inline constexpr int64_t kPartialFormat = 1;

struct PartialTask {
  int64_t chunk = 0;   // query chunk (0-based)
  int64_t strand = 0;  // 0 forward, 1 reverse complement
  int64_t first = 0;   // subject chunks first .. end - 1
  int64_t end = 0;
  int64_t shard = 0;  // 1 .. N
  bool operator==(const PartialTask&) const = default;
};

struct PartialInput {
  std::string name;
  int64_t size = 0;
  uint32_t crc = 0;
};

struct PartialHeader {
  int64_t format = kPartialFormat;
  std::string version;
  std::string options;
  std::vector<PartialInput> inputs;
  int64_t shard = 0, shard_count = 0;
  std::vector<PartialTask> tasks;
};

struct PartialTaskResult {
  int64_t task = 0;
  TaskCounters counts;
  ScoreHistogram histogram;
  std::string messages;
  MA* first = nullptr;
  MA* last = nullptr;
};

class PartialWriter {
 public:
  void header(const PartialHeader& h);
  void task(const PartialTaskResult& r);
  void finish();

 private:
  void put(const std::string& bytes);
  uint32_t crc_ = 0;
  std::string block_;
};

enum class PartialFault { kNone, kNotPartial, kOtherFormat, kCutShort, kDamaged };

struct PartialFile {
  PartialHeader header;
  std::vector<PartialTaskResult> results;
};

// Parses `bytes`; on a fault the records read so far are freed and *why may tell more
// (kOtherFormat: file->header.format holds the file's format number).
PartialFault read_partial(const std::string& bytes, PartialFile* file, std::string* why);

// crc32 of a file's bytes as stored (false when it cannot be read).
bool file_crc32(const std::string& name, uint32_t* crc, int64_t* size);

}  // namespace dorv
