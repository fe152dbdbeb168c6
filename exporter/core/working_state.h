// Karvel's working state: everything the catalogue build leaves for the
// export, with the clean-up of what it holds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "exporter/core/staging_folder.h"

namespace karvel {

// One element of the metadata file's "Picture", staged by its position in
// the listing.
struct StagedPicture {
  std::string name;  // trimmed, Windows-1251
  // Where its copy lies in the private staging folder's pack.
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string unwritten;  // why the copy could not be written; "" when it was
  // The copy's bytes, read at their first use in an export run and dropped
  // at its end.
  std::optional<std::string> bytes;
};

// The entries of an export handed over to be built from the state and not
// built yet: WorkingState::Close() waits for them, so that nothing an
// entry reads is released under it. A hold is taken on the export's thread
// and let go wherever the entry ends (built, failed or dropped). A moved
// state leaves its holds behind.
class StateInUse {
 public:
  StateInUse() = default;
  StateInUse(StateInUse&&) noexcept {}
  StateInUse& operator=(StateInUse&&) noexcept { return *this; }
  // Close() waits while the hold lives.
  std::shared_ptr<void> Hold();
  void WaitUntilUnheld();

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable unheld;
    int holds = 0;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// One per process (per window). Texts from the containers are Windows-1251;
// paths are native.
struct WorkingState {
  // The chosen 1Cv7.MD, open read-only from one catalogue build to the next
  // (or to the window's close).
  cfb::StoragePtr MdStorage;
  // "Report" or "CalcVar" of MdStorage, opened for the entry exported last.
  cfb::StoragePtr SectionStorage;
  // The metadata file's folder + "OutExtForms".
  std::filesystem::path ExportDir;
  // The metadata file's "Main MetaData Stream" bytes followed by one zero
  // byte, all of which an export writes.
  std::optional<std::string> MetaStreamCopy;
  std::vector<StagedPicture> StagedPictures;
  // The folder that holds the copies, from one build to the next (or to the
  // window's close); nothing else of the user's is ever written for them.
  std::unique_ptr<StagingFolder> staging;
  // Why ExportDir could not be created at the build ("" when it could, or
  // was there): the export names it when it meets the missing folder.
  std::string export_dir_problem;        // in technical terms
  std::string export_dir_problem_words;  // the same in Russian words, for the window
  StateInUse in_use;

  // Removes the staged copies with their private folder and empties the
  // list. The window runs it once a new file has been chosen, so that a
  // cancelled choice keeps the pictures for the next export.
  void DeleteStagedPictures();
  // Drops the bytes of the copies read in an export run.
  void ForgetStagedBytes();
  // The window's close: removes the staged copies with their folder (the
  // list keeps its entries), releases MdStorage, SectionStorage and the
  // metadata copy, once no entry of an export is being built from them.
  // Touches nothing else.
  void Close();
  // The staged pictures' names in listing order.
  std::vector<std::string> StagedPictureNames() const;
};

}  // namespace karvel
