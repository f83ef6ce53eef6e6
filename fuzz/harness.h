// Shared pieces of the in-process harnesses (fuzz targets and their corpus replay).
//
// HarnessExit: what a "process end" becomes inside a harness.  install_throwing_exit() makes
//   dorv_exit() throw it, so fatal errors return to the caller instead of ending the process.
// MemFile: an anonymous in-memory file holding given bytes; path() is a name that open() accepts
//   (/proc/self/fd/N), seekable like a regular file.  Closed by the destructor.
// release_run_state(): releases everything a complete or interrupted run left (the run state owns
//   it: work records and their lists, sequence stores, tables, the result list) and restores the
//   defaults.  Call it between inputs, from the main thread, once no worker runs.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/messages.h"
#include "common/records.h"
#include "driver/run_state.h"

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

inline void release_run_state() { dorv::reset_run_state(); }

}  // namespace dorv_fuzz
