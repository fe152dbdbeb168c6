/*
 * Copies a tree of files by way of temporary names and times the steps. The source is read into
 * memory before the clock starts, so the times cover writing alone. The first flush has to come
 * before the renames, so that a final name does not reach the disk ahead of its contents; the
 * second one makes the renames themselves durable. Errors end the run with an exception and leave
 * the temporaries already written in place.
 */
#include "bench/gen/durable_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gen {
namespace {

namespace fs = std::filesystem;

struct FileToWrite {
  fs::path relative;
  std::string bytes;
};

// The message ends with the text of errno, which is read here at the time of the call.
[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  // O_EXCL makes a temporary left by an earlier run an error instead of overwriting it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", path);
  for (size_t done = 0; done < bytes.size();) {
    // write may take fewer bytes than offered, so the loop goes on from done; an empty file skips
    // it and is just created.
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      close(fd);
      Fail("cannot write", path);
    }
    done += static_cast<size_t>(put);
  }
  if (close(fd) != 0) Fail("cannot close", path);
}

void SyncFileSystem(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", folder);
  const int synced = syncfs(fd);
  // close may change errno, so the value left by syncfs is kept across it for Fail.
  const int error = errno;
  close(fd);
  errno = error;
  if (synced != 0) Fail("cannot flush the file system of", folder);
}

double SecondsSince(std::chrono::steady_clock::time_point* start) {
  const auto now = std::chrono::steady_clock::now();
  // Moving the start to the same instant lets consecutive calls measure adjoining steps with no
  // gap between them.
  const double seconds = std::chrono::duration<double>(now - *start).count();
  *start = now;
  return seconds;
}

fs::path TemporaryOf(const fs::path& path) {
  // Staying in the same folder keeps the rename within one file system: a/b.ert is written as
  // a/.b.ert.floor-tmp.
  return path.parent_path() / ("." + path.filename().string() + ".floor-tmp");
}

}  // namespace

FloorSeconds WriteDurableFloor(const fs::path& from, const fs::path& to) {
  std::vector<fs::path> folders;
  std::vector<FileToWrite> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path relative = entry.path().lexically_relative(from);
    if (entry.is_directory()) {
      folders.push_back(relative);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      // An empty file sets the fail bit of bytes, not of in, so it is copied as an empty file.
      if (!in) Fail("cannot read", entry.path());
      files.push_back({relative, std::move(bytes).str()});
    }
  }

  FloorSeconds seconds;
  auto start = std::chrono::steady_clock::now();
  fs::create_directories(to);
  for (const fs::path& folder : folders) fs::create_directories(to / folder);
  for (const FileToWrite& file : files) WriteAll(TemporaryOf(to / file.relative), file.bytes);
  seconds.write = SecondsSince(&start);
  SyncFileSystem(to);
  seconds.first_flush = SecondsSince(&start);
  for (const FileToWrite& file : files) {
    const fs::path path = to / file.relative;
    if (rename(TemporaryOf(path).c_str(), path.c_str()) != 0) Fail("cannot rename over", path);
  }
  seconds.rename = SecondsSince(&start);
  SyncFileSystem(to);
  seconds.second_flush = SecondsSince(&start);
  return seconds;
}

}  // namespace gen
