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

  cfb::STATSTG element;
  while (listing->Next(&element) == cfb::S_OK) {
    // The name goes through Windows-1251 and back, as the platform's code did.
    const std::string name_cp1251 = container::Utf16ToCp1251(element.name);
    const std::u16string open_name = container::Cp1251ToUtf16(name_cp1251);
    cfb::StreamPtr stream;
    container::Check(pictures->OpenStream(open_name, cfb::STGM_SHARE_EXCLUSIVE, &stream), *pictures,
                     open_name, "open stream");
    const std::string bytes = container::ReadWholeStream(*stream);
    WorkingState::StagedCopy copy;
    copy.size = bytes.size();
    if (state.staging) {
      state.staging->Append(bytes, &copy.offset);
    } else {
      copy.unwritten = unstaged;
    }
    state.StagedPictureNames.push_back(container::Trim(name_cp1251));
    state.StagedPictureCopies.push_back(std::move(copy));
  }
  if (!state.staging) return;
  // A failed write takes the copies from there on.
  const std::string failure = state.staging->Finish();
  if (failure.empty()) return;
  for (WorkingState::StagedCopy& copy : state.StagedPictureCopies) {
    if (copy.offset + copy.size > state.staging->Written()) copy.unwritten = failure;
  }
}

}  // namespace karvel
