// A preloaded library (LD_PRELOAD) for tests of a program's flushes: it
// records the file calls that make a replacement durable, in the order the
// program makes them, and can make every flush slow, as a slow disk's is.
//   ERT_CALL_LOG=FILE       appends one line per call to FILE:
//                           "fsync PATH", "rename FROM TO", "exchange FROM TO",
//                           "rename-noreplace FROM TO", "link FROM TO",
//                           "fchown PATH UID GID", "syncfs PATH" (the file
//                           system of PATH synced), "write PATH" (a
//                           descriptor's PATH as /proc/self/fd names it)
//   ERT_FLUSH_DELAY_MS=N    each fsync, fdatasync and syncfs first sleeps N ms
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n < 0 ? "?" : std::string(target, static_cast<size_t>(n));
}

// A relative name as the process sees it: made whole with the working folder.
std::string Whole(const char* path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

bool Logging() {
  const char* log = getenv("ERT_CALL_LOG");
  return log && *log;
}

void Record(const std::string& line) {
  if (!Logging()) return;
  const char* log = getenv("ERT_CALL_LOG");
  // Opened for each line: the descriptor is never one the program counts.
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());  // one write: lines of threads never mix
  close(fd);
}

void SlowFlush() {
  const char* delay = getenv("ERT_FLUSH_DELAY_MS");
  if (!delay) return;
  const long ms = atol(delay);
  const timespec pause{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  SlowFlush();
  const int done = Next<int (*)(int)>("fsync")(fd);
  if (done == 0) Record("fsync " + PathOf(fd));
  return done;
}

int fdatasync(int fd) {
  SlowFlush();
  const int done = Next<int (*)(int)>("fdatasync")(fd);
  if (done == 0) Record("fsync " + PathOf(fd));
  return done;
}

int syncfs(int fd) {
  SlowFlush();
  const int done = Next<int (*)(int)>("syncfs")(fd);
  if (done == 0) Record("syncfs " + PathOf(fd));
  return done;
}

// Writes into files (the temporaries): a flush must come after a file's last.
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  const ssize_t done =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, count, offset);
  if (done > 0 && Logging()) Record("write " + PathOf(fd));
  return done;
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  const ssize_t done =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, bytes, count, offset);
  if (done > 0 && Logging()) Record("write " + PathOf(fd));
  return done;
}

int rename(const char* from, const char* to) {
  const int done = Next<int (*)(const char*, const char*)>("rename")(from, to);
  if (done == 0) Record("rename " + Whole(from) + " " + Whole(to));
  return done;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  const int done = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
  const char* kind = (flags & 2) ? "exchange" : (flags & 1) ? "rename-noreplace" : "rename";
  if (done == 0) Record(std::string(kind) + " " + Whole(from) + " " + Whole(to));
  return done;
}

int link(const char* from, const char* to) {
  const int done = Next<int (*)(const char*, const char*)>("link")(from, to);
  if (done == 0) Record("link " + Whole(from) + " " + Whole(to));
  return done;
}

int fchown(int fd, uid_t uid, gid_t gid) {
  const int done = Next<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
  if (done == 0) {
    Record("fchown " + PathOf(fd) + " " + std::to_string(uid) + " " + std::to_string(gid));
  }
  return done;
}

}  // extern "C"
