// A progress line on standard error while a command works through files:
// "<done>/<found>  <current file>", redrawn in place. Only when standard
// error is a terminal; otherwise nothing is written at all.
#pragma once

#include <string>

namespace ertkit {

class Progress {
 public:
  Progress();
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool enabled() const { return enabled_; }
  void Show(int done, int found, const std::string& current);
  // Wipes the line: before a line goes to standard output on the same
  // terminal, and at the end.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
};

}  // namespace ertkit
