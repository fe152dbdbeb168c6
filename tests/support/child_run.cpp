/*
 * Runs a function in a forked child, collects its output through one pipe until the pipe closes,
 * and then reaps the child with its status and peak memory. RunProgram takes the same path with
 * execv as the function.
 */
#include "tests/support/child_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace ert_test {

ChildRun RunInChild(const std::function<int()>& body, long address_limit_mib) {
  ChildRun run;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  // Text still buffered at the fork would be copied into the child and written twice.
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[1]);
    // The shift turns MiB into bytes: 512 becomes 536870912.
    const rlim_t limit = static_cast<rlim_t>(address_limit_mib) << 20;
    const rlimit address_space{limit, limit};
    setrlimit(RLIMIT_AS, &address_space);
    const int status = body();
    std::fflush(nullptr);
    // Leaves without running the test program's exit handlers and static destructors a second
    // time.
    _exit(status);
  }
  // While the parent holds a write end, the read loop below would never see the end.
  close(pipe_ends[1]);
  if (child < 0) {
    close(pipe_ends[0]);
    return run;
  }
  char buffer[4096];
  // Read before waiting: a child with more output than the pipe holds would otherwise block for
  // good.
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) == child) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_kib = usage.ru_maxrss;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

ChildRun RunProgram(const std::vector<std::string>& argv, long address_limit_mib) {
  return RunInChild(
      [&argv] {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("execv");
        // Reached only when execv fails.
        return 127;
      },
      address_limit_mib);
}

}  // namespace ert_test
