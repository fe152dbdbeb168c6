// A fresh folder for one test under the system's temporary folder, removed
// with everything in it at the end, also where the test took permissions
// away.
#pragma once

#include <filesystem>
#include <string>

namespace ert_test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The folder as the optimizer takes it: with a trailing '/'.
  std::string folder() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace ert_test
