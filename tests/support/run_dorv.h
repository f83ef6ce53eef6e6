// Runs the real dorv binary (or any program) with arguments and captures what it writes.
//   RunResult r = run_dorv({"-d", "3", data("a.fa")});
//   r.out (standard output), r.err (standard error), r.status (exit status, or 128 + signal).
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace dorv_test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string data(const std::string& name) { return std::string(DORV_TEST_DATA) + "/" + name; }

// A fresh temporary directory (removed by the caller if wanted).
inline std::string temp_dir() {
  char tmpl[] = "/tmp/dorv-test-XXXXXX";
  char* d = mkdtemp(tmpl);
  return d ? std::string(d) : std::string("/tmp");
}

// A fresh temporary directory, removed with everything in it at the end of the scope.
struct ScratchDir {
  std::string path = temp_dir();
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  operator const std::string&() const { return path; }
};

inline RunResult run_program(const std::string& program, const std::vector<std::string>& args) {
  RunResult r;
  char out_tmpl[] = "/tmp/dorv-out-XXXXXX";
  char err_tmpl[] = "/tmp/dorv-err-XXXXXX";
  int out_fd = mkstemp(out_tmpl);
  int err_fd = mkstemp(err_tmpl);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  close(out_fd);
  close(err_fd);
  r.out = read_file(out_tmpl);
  r.err = read_file(err_tmpl);
  unlink(out_tmpl);
  unlink(err_tmpl);
  return r;
}

inline RunResult run_dorv(const std::vector<std::string>& args) { return run_program(DORV_BINARY, args); }

// The same with the environment variable `name` set to `value` (unset with nullptr) for this one run.
inline RunResult run_dorv_with_env(const char* name, const char* value, const std::vector<std::string>& args) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
  RunResult r = run_dorv(args);
  unsetenv(name);
  return r;
}

// The run report's time lines, which differ from run to run.
inline bool is_time_line(const std::string& line) {
  return line.find("cpu-time") != std::string::npos || line.find("real-time spent") != std::string::npos;
}

// Standard error without its time lines.
inline std::string without_time_lines(const std::string& err) {
  std::istringstream in(err);
  std::string line, kept;
  while (std::getline(in, line))
    if (!is_time_line(line)) kept += line + "\n";
  return kept;
}

}  // namespace dorv_test
