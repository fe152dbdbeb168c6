/*
 * Runs a program as a child process, timing it from before the fork until it has been waited for,
 * and condenses repeated measurements into median, minimum and maximum.
 */
#include "bench/gen/measure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace gen {

ChildRun RunChild(const std::vector<std::string>& argv, const std::filesystem::path& output) {
  if (argv.empty()) throw std::runtime_error("no program to run");
  std::vector<char*> args;
  // The pointers lead into argv, which stays alive throughout. The array is made before the fork,
  // leaving the child little more than system calls.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string output_path = output.string();

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
  if (pid == 0) {
    const int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the parent; 127 is also what shells report for a command not found.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // Waits for this one child and retries after a signal; usage then holds that child's figures.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait: ") + std::strerror(errno));
  }
  const auto end = std::chrono::steady_clock::now();

  ChildRun run;
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.peak_rss_kb = usage.ru_maxrss;
  // A child ended by a signal has no exit code and gives -1.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // The values 1, 2, 4, 9 give (2 + 4) / 2 = 3.
  spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.min = values.front();
  spread.max = values.back();
  return spread;
}

}  // namespace gen
