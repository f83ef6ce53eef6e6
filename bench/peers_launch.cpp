// Runs one command for bench/peers and reports its wall time, CPU time and peak memory.
//
//   peers_launch OUTFILE TIMEOUT_SECONDS program [args...]
//
// The command's standard output goes to OUTFILE, its standard error to /dev/null.  On standard
// output the launcher writes one line "wall cpu peak_kb status" (seconds, seconds, KiB, exit
// status, or 128 + signal), or "timeout" when the command ran past the bound (it is then killed),
// or "absent" when the program cannot be started.  The peak is the child's own high-water mark:
// a child inherits the resident size of the process that forks it, which is why the benchmark
// script does not fork the tools itself (its memory grows while it reads their outputs).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t g_timed_out = 0;
pid_t g_child = -1;

void on_alarm(int) {
  g_timed_out = 1;
  if (g_child > 0) kill(g_child, SIGKILL);
}

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: peers_launch OUTFILE TIMEOUT_SECONDS program [args...]\n");
    return 2;
  }
  const double bound = std::atof(argv[2]);
  int ready[2];
  if (pipe(ready) != 0) return 2;
  fcntl(ready[1], F_SETFD, FD_CLOEXEC);
  const double start = now();
  g_child = fork();
  if (g_child < 0) return 2;
  if (g_child == 0) {
    const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0) _exit(126);
    dup2(out, 1);
    dup2(null, 2);
    close(ready[0]);
    execvp(argv[3], argv + 3);
    const char failed = 1;  // tell the launcher the program could not be started
    if (write(ready[1], &failed, 1) < 0) {
    }
    _exit(127);
  }
  close(ready[1]);
  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(bound);
  timer.it_value.tv_usec = static_cast<suseconds_t>((bound - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
  if (bound > 0) setitimer(ITIMER_REAL, &timer, nullptr);
  int status = 0;
  rusage ru{};
  while (wait4(g_child, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  const double wall = now() - start;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  char failed = 0;
  const bool exec_failed = read(ready[0], &failed, 1) == 1;
  if (exec_failed) {
    std::printf("absent\n");
    return 0;
  }
  if (g_timed_out) {
    std::printf("timeout\n");
    return 0;
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %.6f %ld %d\n", wall, cpu, static_cast<long>(ru.ru_maxrss), code);
  return 0;
}
