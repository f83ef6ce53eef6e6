// The result stream: a buffered writer over one file descriptor with checked writes.
//
// Standard output (no -o) is written directly.  For -o NAME:
//  - result_stream_check() opens NAME for appending (creating it when missing) to prove it can be
//    created.  A regular file is closed again at once; a file that this check created is remembered
//    and removed unless it receives the results of a complete run (a later -o, or any early exit,
//    removes it).  A special file (FIFO, device, any name under /dev or /proc such as /dev/stdout)
//    stays open and is written later through the same descriptor (appending), so a reader on a named
//    pipe does not see an early end of file.
//  - result_stream_begin() opens a temporary file beside the (symlink-resolved) target; the results
//    go there and result_stream_end() gives it the target's mode and renames it over the target.  If
//    no temporary file can be made beside the target (directory not writable), the target itself is
//    truncated and written; a failed run then leaves it empty rather than half-written.
//  - Every exit through dorv_exit() (and SIGINT, SIGTERM, SIGHUP) removes the temporary file and any
//    file created by the check.
#include "common/result_stream.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"

namespace dorv {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

struct Stream {
  std::string* capture = nullptr;
  std::string name = "standard output";  // for messages
  // State of the -o target chosen on the command line.
  std::string target;           // file name as given
  bool target_created = false;  // the check created it (remove unless a run completes)
  int special_fd = -1;          // open descriptor of a non-regular target
  // Writing state.
  int fd = -1;
  bool own_fd = false;     // fd must be closed at the end
  bool in_place = false;   // writing directly into a regular target (no temporary file)
  std::string temp;        // temporary file being written
  std::string final_path;  // rename destination
  char* buf = nullptr;
  std::size_t used = 0;
  bool begun = false;
};

Stream g_s;

// The calling thread's text buffer (ResultTextBuffer), or null.
thread_local std::string* t_text_buffer = nullptr;

// Copies of the paths to remove, readable from a signal handler.
char g_sig_temp[PATH_MAX + 1] = "";
char g_sig_created[PATH_MAX + 1] = "";

void set_sig_path(char* slot, const std::string& path) {
  if (path.size() <= PATH_MAX) {
    std::memcpy(slot, path.c_str(), path.size() + 1);
  } else {
    slot[0] = '\0';
  }
}

void remove_leftovers() {
  if (!g_s.temp.empty()) {
    unlink(g_s.temp.c_str());
    g_s.temp.clear();
    g_sig_temp[0] = '\0';
  }
  if (g_s.target_created) {
    unlink(g_s.target.c_str());
    g_s.target_created = false;
    g_sig_created[0] = '\0';
  }
  if (g_s.in_place && g_s.fd >= 0) {
    // A failed run must not leave a partial result that looks complete.
    if (ftruncate(g_s.fd, 0) != 0) {
    }
  }
}

extern "C" void on_fatal_signal(int sig) {
  if (g_sig_temp[0]) unlink(g_sig_temp);
  if (g_sig_created[0]) unlink(g_sig_created);
  signal(sig, SIG_DFL);
  raise(sig);
}

// The interruptions after which the files of the run are removed.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the cleanup signals back while a file is created or renamed and its path recorded
// for the handler, so that an interruption in between can neither leave the new file behind nor
// remove a file that already holds complete results.  Pending signals arrive at the end of scope.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

void install_signal_cleanup() {
  static bool done = false;
  if (done) return;
  done = true;
  add_cleanup_hook(remove_leftovers);
  for (int sig : kCleanupSignals) {
    struct sigaction sa {};
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep an ignored signal ignored (nohup)
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

[[noreturn]] void write_failed(int err) {
  stop_progress_marks();
  begin_own_line();
  std::fprintf(stderr, "* Error : cannot write the results to \"%s\": %s\n", g_s.name.c_str(), std::strerror(err));
  dorv_exit(1);
}

void write_all(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(g_s.fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      write_failed(errno);
    }
    if (w == 0) write_failed(EIO);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void flush_buffer() {
  if (g_s.used) write_all(g_s.buf, g_s.used);
  g_s.used = 0;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_system_path(const std::string& path) { return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0; }

// Writes straight into `path`, appending (special files).
void open_direct(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) write_failed(errno);
  g_s.fd = fd;
  g_s.own_fd = true;
}

void open_regular_target() {
  // Write beside the file the name finally refers to, so that a symbolic link keeps pointing at it.
  // Only a regular file outside /dev and /proc is ever replaced by a rename.
  std::string dest = g_s.target;
  struct stat lst {};
  if (lstat(dest.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = realpath(dest.c_str(), nullptr);
    if (!real) {
      open_direct(dest);
      return;
    }
    dest = real;
    std::free(real);
  }
  struct stat st {};
  if ((stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) || is_system_path(dest)) {
    open_direct(dest);
    return;
  }
  std::string tmpl = directory_of(dest) + "/." + base_of_path(dest) + ".dorv-XXXXXX";
  const HoldSignals hold;
  int fd = mkstemp(tmpl.data());
  if (fd >= 0) {
    g_s.temp = tmpl;
    set_sig_path(g_sig_temp, tmpl);
    g_s.final_path = dest;
    g_s.fd = fd;
    g_s.own_fd = true;
    return;
  }
  // No room for a temporary file beside the target: write the target itself.
  fd = ::open(dest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) write_failed(errno);
  g_s.fd = fd;
  g_s.own_fd = true;
  g_s.in_place = true;
}

}  // namespace

bool result_stream_check(const std::string& name) {
  install_signal_cleanup();
  const HoldSignals hold;
  // A replaced earlier -o leaves nothing behind.
  if (g_s.special_fd >= 0) {
    ::close(g_s.special_fd);
    g_s.special_fd = -1;
  }
  if (g_s.target_created) {
    unlink(g_s.target.c_str());
    g_s.target_created = false;
    g_sig_created[0] = '\0';
  }
  g_s.target.clear();

  bool created = true;
  int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    if (created) unlink(name.c_str());
    return false;
  }
  g_s.target = name;
  g_s.name = name;
  g_s.target_created = created;
  if (created) set_sig_path(g_sig_created, name);
  // Names under /dev and /proc (/dev/stdout, /dev/fd/N, ...) are written directly even when they
  // lead to a regular file: replacing that file would bypass the descriptor they stand for.
  const bool special = !S_ISREG(st.st_mode) || is_system_path(name);
  if (special)
    g_s.special_fd = fd;
  else
    ::close(fd);
  return true;
}

void result_stream_begin() {
  if (g_s.capture || g_s.begun) return;
  g_s.begun = true;
  if (!g_s.buf) g_s.buf = static_cast<char*>(xmalloc(kBufferSize, "buffer", "result_stream_begin"));
  g_s.used = 0;
  if (g_s.target.empty()) {
    g_s.fd = STDOUT_FILENO;
    g_s.own_fd = false;
    std::fflush(stdout);
  } else if (g_s.special_fd >= 0) {
    g_s.fd = g_s.special_fd;
    g_s.special_fd = -1;
    g_s.own_fd = true;
  } else {
    open_regular_target();
  }
}

void result_write(const char* data, std::size_t n) {
  if (t_text_buffer) {
    t_text_buffer->append(data, n);
    return;
  }
  if (g_s.capture) {
    g_s.capture->append(data, n);
    return;
  }
  if (!g_s.begun) result_stream_begin();
  if (n >= kBufferSize) {
    flush_buffer();
    write_all(data, n);
    return;
  }
  if (g_s.used + n > kBufferSize) flush_buffer();
  std::memcpy(g_s.buf + g_s.used, data, n);
  g_s.used += n;
}

void result_printf(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buf) {
    result_write(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  result_write(big.data(), static_cast<std::size_t>(n));
}

void result_stream_end() {
  if (g_s.capture) return;
  if (!g_s.begun) result_stream_begin();
  flush_buffer();
  if (!g_s.temp.empty()) {
    // Keep the mode of the file being replaced (for a file created by the check: 0666 & ~umask).
    struct stat st {};
    if (stat(g_s.final_path.c_str(), &st) == 0) {
      if (fchmod(g_s.fd, st.st_mode & 07777) != 0) {
      }
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      if (fchmod(g_s.fd, 0666 & ~mask) != 0) {
      }
    }
    if (fsync(g_s.fd) != 0 && errno != EINVAL && errno != EROFS) write_failed(errno);
  }
  if (g_s.own_fd) {
    const int fd = g_s.fd;
    g_s.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) write_failed(errno);
  }
  const HoldSignals hold;
  if (!g_s.temp.empty()) {
    if (rename(g_s.temp.c_str(), g_s.final_path.c_str()) != 0) write_failed(errno);
    g_s.temp.clear();
    g_sig_temp[0] = '\0';
  }
  // The target now holds the results of a complete run.
  g_s.target_created = false;
  g_sig_created[0] = '\0';
  g_s.in_place = false;
  g_s.begun = false;
}

void result_stream_capture(std::string* sink) { g_s.capture = sink; }

ResultTextBuffer::ResultTextBuffer(std::string& text) : previous_(t_text_buffer) { t_text_buffer = &text; }

ResultTextBuffer::~ResultTextBuffer() { t_text_buffer = previous_; }

}  // namespace dorv
