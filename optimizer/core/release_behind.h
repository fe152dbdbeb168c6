// Releases open roots on threads of its own, behind the work that used them.
// A root that holds the last open of a file its rewrite has replaced frees
// that file's space when it goes, which on a disk costs about as much as
// writing the new file: done here, it overlaps the next files' work.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "container/cfb/cfb.h"

namespace ostrina {

class ReleaseBehind {
 public:
  explicit ReleaseBehind(unsigned threads);
  // Releases everything given, then ends.
  ~ReleaseBehind();
  ReleaseBehind(const ReleaseBehind&) = delete;
  ReleaseBehind& operator=(const ReleaseBehind&) = delete;

  void Give(std::vector<cfb::StoragePtr> roots);
  // Returns once everything given so far is released.
  void Wait();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<cfb::StoragePtr> given_;
  size_t releasing_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ostrina
