// Shared pieces of the in-process harnesses (fuzz targets and their corpus replay).
//
// HarnessExit: what a "process end" becomes inside a harness.  install_throwing_exit() makes
//   dorv_exit() throw it, so fatal errors return to the caller instead of ending the process.
// MemFile: an anonymous in-memory file holding given bytes; path() is a name that open() accepts
//   (/proc/self/fd/N), seekable like a regular file.  Closed by the destructor.
// release_run_state(): frees everything a complete or interrupted run left in g_run (features,
//   sequence stores, tables, the result list; records of a run interrupted before its strand merge
//   are not reachable from g_run and stay allocated) and restores the defaults with reset_run_state().
//   Call it between inputs, from the main thread, once no worker runs.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/messages.h"
#include "common/records.h"
#include "common/run.h"
#include "hits/records_ops.h"

namespace dorv_fuzz {

struct HarnessExit {
  int status;
};

[[noreturn]] inline void throwing_exit(int status) { throw HarnessExit{status}; }

inline void install_throwing_exit() { dorv::set_exit_handler(throwing_exit); }

class MemFile {
 public:
  MemFile(const uint8_t* bytes, size_t n) {
    fd_ = memfd_create("dorv-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, bytes + done, n - done);
      if (w <= 0) std::abort();
      done += static_cast<size_t>(w);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

inline void release_run_state() {
  using namespace dorv;
  for (Feature*& f : g_run.feature) {
    if (!f) continue;
    std::free(f->buffer01);
    std::free(f->MAcount);
    std::free(f->pair_counts);
    std::free(f);
    f = nullptr;
  }
  for (MA* m = g_run.result_first; m;) {
    MA* next = m->next;
    FreeMA(m);
    m = next;
  }
  if (g_run.seq2.data != g_run.seq1.data) std::free(g_run.seq1.data);
  std::free(g_run.seq2.data);
  std::free(g_run.rev_text);
  std::free(g_run.matrix);
  std::free(g_run.delta_shift);
  std::free(g_run.dots);
  if (g_run.trinuc_pairs) std::free(g_run.trinuc_pairs[0]);
  std::free(g_run.trinuc_pairs);
  std::free(g_run.base_freq);
  std::free(g_run.pair_prob);
  reset_run_state();
}

}  // namespace dorv_fuzz
