#include "tests/support/scratch_dir.h"

#include <unistd.h>

#include <atomic>
#include <random>
#include <system_error>

namespace ert_test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // The process and a count keep the folders of parallel tests apart; the
  // random part, those of a process that reuses an earlier one's id.
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}();
  path_ = fs::temp_directory_path() / ("ert-test-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(salt) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Give back the permissions that a test took away, so that removal works.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

}  // namespace ert_test
