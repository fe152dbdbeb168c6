#include "exporter/core/picture_staging.h"

#include <string>
#include <system_error>

#include "container/error.h"
#include "container/stream_io.h"
#include "container/text.h"

namespace karvel {

std::filesystem::path DefaultStagingParent() {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : parent;
}

namespace {

// Writes the buffered copies; a failed write takes the copies from there on.
void FinishStaging(WorkingState& state) {
  if (!state.staging) return;
  const std::string failure = state.staging->Finish();
  if (failure.empty()) return;
  for (StagedPicture& picture : state.StagedPictures) {
    if (picture.offset + picture.size > state.staging->Written()) picture.unwritten = failure;
  }
}

}  // namespace

void StagePictures(WorkingState& state, const std::filesystem::path& staging_parent) {
  const std::u16string kPicture = u"Picture";
  cfb::StoragePtr pictures;
  container::Check(state.MdStorage->OpenStorage(kPicture, cfb::STGM_SHARE_EXCLUSIVE, &pictures),
                   *state.MdStorage, kPicture, "open storage");
  cfb::EnumPtr listing;
  // Untested, as on the platform: a failed listing stages nothing.
  (void)pictures->EnumElements(&listing);
  if (!listing) return;

  const std::filesystem::path parent =
      staging_parent.empty() ? DefaultStagingParent() : staging_parent;
  StagingFolder::RemoveStale(parent);
  std::string unstaged;  // why no copy can be written at all
  try {
    state.staging = StagingFolder::Create(parent);
  } catch (const container::Error& error) {
    unstaged = error.what();
  }

  // The copies buffered so far are written also when an element fails: the
  // ones staged before it stay staged.
  struct FinishAtEnd {
    WorkingState& state;
    ~FinishAtEnd() { FinishStaging(state); }
  } finish{state};
  cfb::STATSTG element;
  while (listing->Next(&element) == cfb::S_OK) {
    // The name goes through Windows-1251 and back, as the platform's code did.
    const std::string name_cp1251 = container::Utf16ToCp1251(element.name);
    const std::u16string open_name = container::Cp1251ToUtf16(name_cp1251);
    cfb::StreamPtr stream;
    container::Check(pictures->OpenStream(open_name, cfb::STGM_SHARE_EXCLUSIVE, &stream), *pictures,
                     open_name, "open stream");
    StagedPicture copy;
    copy.name = container::Trim(name_cp1251);
    if (state.staging) {
      // Read straight into the staging buffer: no copy of its own.
      (void)state.staging->Extend(0, &copy.offset);  // where the bytes will start
      copy.size = container::ReadWholeStream(*stream, [&state](size_t count) {
        uint64_t offset = 0;
        return state.staging->Extend(count, &offset);
      });
      state.staging->Settle();
    } else {
      copy.size = container::ReadWholeStream(*stream).size();
      copy.unwritten = unstaged;
    }
    state.StagedPictures.push_back(std::move(copy));
  }
}

}  // namespace karvel
