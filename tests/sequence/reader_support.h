// Helpers for the reader tests: write a fixture, run CreateData on it with standard error captured
// and the process end turned into a return (the exit handler throws), and show stored texts as
// letters.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/alphabet.h"
#include "common/messages.h"
#include "common/sequence_data.h"
#include "sequence/reader.h"
#include "support/run_dorv.h"

namespace reader_test {

struct ExitCalled {
  int status;
};

[[noreturn]] inline void throwing_exit(int status) { throw ExitCalled{status}; }

// Owns the letters the reader stored in seq.
struct ReadOutcome {
  dorv::SequenceData seq;
  int64_t base[4] = {};
  int64_t trinuc[64] = {};
  std::string err;  // everything written to standard error
  int status = -1;  // exit status when the reader ended the run, -1 when it returned

  ReadOutcome() = default;
  ReadOutcome(ReadOutcome&& o) noexcept : seq(std::move(o.seq)), err(std::move(o.err)), status(o.status) {
    std::copy(std::begin(o.base), std::end(o.base), base);
    std::copy(std::begin(o.trinuc), std::end(o.trinuc), trinuc);
    o.seq.data = nullptr;
  }
  ReadOutcome& operator=(ReadOutcome&& o) noexcept {
    if (this != &o) {
      std::free(seq.data);
      seq = std::move(o.seq);
      std::copy(std::begin(o.base), std::end(o.base), base);
      std::copy(std::begin(o.trinuc), std::end(o.trinuc), trinuc);
      err = std::move(o.err);
      status = o.status;
      o.seq.data = nullptr;
    }
    return *this;
  }
  ~ReadOutcome() { std::free(seq.data); }
};

// Runs CreateData(path) with fd 2 redirected to a temporary file.
inline ReadOutcome read_path(const std::string& path) {
  ReadOutcome r;
  char tmpl[] = "/tmp/dorv-reader-err-XXXXXX";
  int fd = mkstemp(tmpl);
  std::fflush(stderr);
  int saved = dup(2);
  dup2(fd, 2);
  dorv::set_exit_handler(throwing_exit);
  try {
    dorv::CreateData(path.c_str(), &r.seq, r.base, r.trinuc);
  } catch (const ExitCalled& e) {
    r.status = e.status;
  }
  dorv::set_exit_handler(nullptr);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  r.err = dorv_test::read_file(tmpl);
  unlink(tmpl);
  return r;
}

// A fixture file in a fresh temporary directory, removed with the object.
struct Fixture {
  const dorv_test::ScratchDir dir;
  const std::string path;
  explicit Fixture(const std::string& content, const std::string& name = "in.fa") : path(dir.file(name)) {
    dorv_test::write_file(path, content);
  }
};

inline ReadOutcome read_text(const std::string& content) {
  Fixture f(content);
  return read_path(f.path);
}

// The stored codes from..from+len shown as alphabet letters.
inline std::string letters(const dorv::SequenceData& s, int64_t from, int64_t len) {
  std::string out;
  for (int64_t i = from; i < from + len; ++i) out.push_back(dorv::kAlphabet[s.data[i]]);
  return out;
}

inline std::string chunk_text(const dorv::SequenceData& s, int64_t k) {
  return letters(s, s.chunkstart[k], s.chunksize[k]);
}

inline int tri_index(const char* word) {
  auto v = [](char c) {
    switch (c) {
      case 'A':
        return 0;
      case 'C':
        return 1;
      case 'G':
        return 2;
      default:
        return 3;
    }
  };
  return 16 * v(word[0]) + 4 * v(word[1]) + v(word[2]);
}

}  // namespace reader_test
