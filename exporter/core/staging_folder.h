// The private folder in which one run of the exporter keeps its staged
// copies: made fresh for each catalogue build in the system's temporary
// folder, readable by its owner only, locked while the run lives, and
// removed at the next build and at close. A folder left by a killed run is
// recognised by its name, its owner, its mode, a marker file written after
// the lock was taken, and a lock nobody holds any more; only the files this
// program writes there are ever removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "container/cfb/os.h"
#include "container/cfb/private_folder.h"

namespace karvel {

class StagingFolder {
 public:
  // Creates the folder in `parent`. Raises container::Error with the cause
  // when it cannot be made.
  static std::unique_ptr<StagingFolder> Create(const std::filesystem::path& parent);
  // Removes the folders of runs that ended without removing their own.
  static void RemoveStale(const std::filesystem::path& parent);

  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();  // removes the folder and what this program wrote in it

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path PackPath() const { return path_ / kPackName; }

  // The one file of the folder: every staged copy one after another. Append
  // gives the offset of the bytes, which are written now or by Finish.
  void Append(std::string_view bytes, uint64_t* offset);
  // The same for `size` bytes that the caller puts at the pointer returned
  // (valid until the next call), read there straight from their source.
  char* Extend(size_t size, uint64_t* offset);
  // After the bytes of Extend are in place.
  void Settle();
  // Writes what Append buffered; "" or the cause of the first failed write.
  std::string Finish();
  // The bytes of the pack that were written (after a failure, those before it).
  uint64_t Written() const { return written_; }
  // Reads `size` bytes at `offset` of the pack, opened afresh without
  // following links; "" or the cause (missing, unreadable, cut short).
  std::string Read(uint64_t offset, uint64_t size, std::string* bytes) const;

  static constexpr const char* kPrefix = "karvel-staging-";
  static constexpr const char* kMarkerName = ".karvel-staging";
  static constexpr const char* kPackName = "pictures";

 private:
  explicit StagingFolder(cfb::os::PrivateFolder folder)
      : path_(folder.path()), folder_(std::move(folder)) {}
  std::string Flush();

  std::filesystem::path path_;
  cfb::os::PrivateFolder folder_;  // holds the lock while the run lives
  cfb::os::File pack_;
  uint64_t written_ = 0;
  std::string buffer_;
  uint64_t pending_after_failure_ = 0;
  std::string failure_;  // the first failed write: every later copy is lost too
};

}  // namespace karvel
