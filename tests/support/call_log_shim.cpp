// A preloaded library (LD_PRELOAD) for tests of a program's flushes: it
// records the file calls that make a replacement durable, in the order the
// program makes them, and what the program shows meanwhile, and can make
// every flush slow, as a slow disk's is.
//   ERT_CALL_LOG=FILE       appends one line per call to FILE:
//                           "write PATH" (a write into one of the engine's
//                           temporaries, ".cfb-*"), "fsync PATH",
//                           "syncfs PATH DEVICE", "rename FROM TO",
//                           "exchange FROM TO", "rename-noreplace FROM TO",
//                           "link FROM TO", "fchown PATH UID GID" (a
//                           descriptor's PATH as /proc/self/fd names it;
//                           DEVICE its file system's st_dev), and
//                           "show TEXT" when the program flushes standard
//                           output (TEXT what it held, each newline a space)
//   ERT_FLUSH_DELAY_MS=N    each fsync, fdatasync and syncfs first sleeps N ms
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

void Record(const std::string& line) {
  const char* log = getenv("ERT_CALL_LOG");
  if (!log || !*log) return;
  // Opened for each line: the descriptor is never one the program counts.
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write (lines of threads never mix), past this library's own write.
  (void)!Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, text.data(), text.size());
  close(fd);
}

void SlowFlush() {
  const char* delay = getenv("ERT_FLUSH_DELAY_MS");
  if (!delay) return;
  const long ms = atol(delay);
  const timespec pause{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// Writes into the engine's temporaries only: the rest are not the files
// replaced.
void RecordWrite(int fd) {
  if (!getenv("ERT_CALL_LOG")) return;
  const std::string path = PathOf(fd);
  const size_t slash = path.rfind('/');
  if (path.compare(slash == std::string::npos ? 0 : slash + 1, 5, ".cfb-") == 0) {
    Record("write " + path);
  }
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t count) {
  const ssize_t done = Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
  if (done > 0) RecordWrite(fd);
  return done;
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  const ssize_t done =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, count, offset);
  if (done > 0) RecordWrite(fd);
  return done;
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  const ssize_t done =
      Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, bytes, count, offset);
  if (done > 0) RecordWrite(fd);
  return done;
}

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
  struct stat info;
  if (done == 0 && fstat(fd, &info) == 0) {
    Record("syncfs " + PathOf(fd) + " " +
           std::to_string(static_cast<unsigned long long>(info.st_dev)));
  }
  return done;
}

// What standard output held when the program flushes it: glibc's buffer,
// from its write base to its write pointer.
int fflush(FILE* stream) {
  if (stream != nullptr && stream == stdout && getenv("ERT_CALL_LOG")) {
    std::string text;
    if (stream->_IO_write_base && stream->_IO_write_ptr > stream->_IO_write_base) {
      text.assign(stream->_IO_write_base, stream->_IO_write_ptr);
    }
    for (char& c : text) c = c == '\n' ? ' ' : c;
    Record("show " + text);
  }
  return Next<int (*)(FILE*)>("fflush")(stream);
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
