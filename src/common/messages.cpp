#include "common/messages.h"

#include <sys/mman.h>


#include <atomic>
#include <cstdarg>
#include <mutex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace dorv {

namespace {
ExitHandler g_exit_handler = nullptr;
CleanupHook g_hooks[8];
int g_nb_hooks = 0;

// Last byte written through the tracked standard error ('\n' before the first one).
std::atomic<unsigned char> g_stderr_last{'\n'};
bool g_stderr_tracked = false;

// Writes through the standard error stream that was in place before track_stderr().
ssize_t tracked_write(void* original, const char* buf, size_t n) {
  const size_t done = std::fwrite(buf, 1, n, static_cast<FILE*>(original));
  if (done > 0) g_stderr_last.store(static_cast<unsigned char>(buf[done - 1]), std::memory_order_relaxed);
  return done == n ? static_cast<ssize_t>(n) : -1;
}
}  // namespace

void track_stderr() {
  if (g_stderr_tracked) return;  // once per process (a harness may run the program many times)
  cookie_io_functions_t io{};
  io.write = tracked_write;
  FILE* f = fopencookie(stderr, "w", io);
  if (!f) return;  // keep the plain stream
  std::setvbuf(f, nullptr, _IONBF, 0);
  stderr = f;
  g_stderr_tracked = true;
}

void begin_own_line() {
  if (!g_stderr_tracked) return;
  const unsigned char last = g_stderr_last.load(std::memory_order_relaxed);
  if (last != '\n') std::fputc('\n', stderr);
}

void set_exit_handler(ExitHandler handler) { g_exit_handler = handler; }

void add_cleanup_hook(CleanupHook hook) {
  for (int i = 0; i < g_nb_hooks; ++i)
    if (g_hooks[i] == hook) return;
  if (g_nb_hooks < 8) g_hooks[g_nb_hooks++] = hook;
}

namespace {
// Set while a run ends early: from the moment the ending message is about to be written, no thread
// adds a progress mark after it.  The mutex orders a mark being written against the message.
std::mutex g_ending_mutex;
bool g_ending = false;

// A harness's exit handler that throws lets the program go on: marks are allowed again then.
struct EndingReset {
  ~EndingReset() {
    std::lock_guard<std::mutex> lock(g_ending_mutex);
    g_ending = false;
  }
};
}  // namespace

void stop_progress_marks() {
  std::lock_guard<std::mutex> lock(g_ending_mutex);
  g_ending = true;
}

bool write_progress_mark(const char* text) {
  std::lock_guard<std::mutex> lock(g_ending_mutex);
  if (g_ending) return false;
  std::fputs(text, stderr);
  std::fflush(stderr);
  return true;
}

void dorv_exit(int status) {
  stop_progress_marks();
  EndingReset reset;
  for (int i = 0; i < g_nb_hooks; ++i) g_hooks[i]();
  std::fflush(stderr);
  if (g_exit_handler) g_exit_handler(status);
  std::fflush(stdout);
  std::_Exit(status);
}

namespace {
thread_local std::string* t_sink = nullptr;
}  // namespace

void set_message_sink(std::string* sink) { t_sink = sink; }

MessageCapture::MessageCapture(std::string& sink) : previous_(t_sink) { t_sink = &sink; }

MessageCapture::~MessageCapture() { t_sink = previous_; }

void message(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (!t_sink) {
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    return;
  }
  char buf[512];
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
    t_sink->append(buf, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, copy);
    t_sink->append(big.data(), static_cast<std::size_t>(n));
  }
  va_end(copy);
}

void warn(const char* text) {
  message("* Warning : \"%s\"", text);
  message(" \n");
}

void alloc_error(const char* var, const char* func) {
  stop_progress_marks();
  std::fprintf(stderr, "* Allocation Error :\"%s\", function \"%s()\"\n", var, func);
  dorv_exit(1);
}

void stat_error(const char* text) {
  stop_progress_marks();
  std::fprintf(stderr, "* Error : \"%s\"", text);
  std::fprintf(stderr, " \n");
  dorv_exit(1);
}

void* xmalloc(std::size_t bytes, const char* var, const char* func) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) alloc_error(var, func);
  return p;
}

namespace {

// Offers huge pages for the whole 4 KiB pages inside [p, p + bytes) when the block spans at least
// two huge pages (the kernel backs each 2 MiB-aligned stretch inside it with one when it can).  The
// block itself is not moved or grown, so the address space a run needs stays what it was.
void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20, kPage = 4096;
  if (bytes < 2 * kHuge) return;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t lo = (a + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t hi = (a + bytes) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

void* xmalloc_table(std::size_t bytes, const char* var, const char* func) {
  void* p = xmalloc(bytes, var, func);
  advise_huge_pages(p, bytes);
  return p;
}

void* xcalloc_table(std::size_t count, std::size_t size, const char* var, const char* func) {
  void* p = xcalloc(count, size, var, func);
  advise_huge_pages(p, count * size);
  return p;
}

void* xcalloc(std::size_t count, std::size_t size, const char* var, const char* func) {
  void* p = std::calloc(count ? count : 1, size ? size : 1);
  if (!p) alloc_error(var, func);
  return p;
}

}  // namespace dorv
