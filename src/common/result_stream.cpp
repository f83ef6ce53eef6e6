// Minimal result stream: standard output or a capture string.  The driver's version replaces the
// -o handling (temporary file, rename, cleanup of files created for a failed run).
#include "common/result_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/messages.h"

namespace dorv {

namespace {
std::string* g_capture = nullptr;
std::FILE* g_out = nullptr;
std::string g_name = "standard output";

[[noreturn]] void write_failed(int err) {
  std::fprintf(stderr, "* Error : cannot write the results to \"%s\": %s\n", g_name.c_str(),
               std::strerror(err));
  dorv_exit(1);
}
}  // namespace

bool result_stream_check(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "a");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void result_stream_begin() {
  if (!g_capture) g_out = stdout;
}

void result_write(const char* data, std::size_t n) {
  if (g_capture) {
    g_capture->append(data, n);
    return;
  }
  if (!g_out) g_out = stdout;
  if (n && std::fwrite(data, 1, n, g_out) != n) write_failed(errno ? errno : EIO);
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
  if (g_capture) return;
  if (!g_out) g_out = stdout;
  if (std::fflush(g_out) != 0) write_failed(errno ? errno : EIO);
}

void result_stream_capture(std::string* sink) { g_capture = sink; }

}  // namespace dorv
