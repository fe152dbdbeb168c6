#include "exporter/core/picture_staging.h"

#include <fstream>
#include <string>
#include <system_error>

#include "container/error.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "container/utf8_path.h"
#include "exporter/core/safe_name.h"

namespace karvel {
namespace {

// Writes one staged file. Failures are not reported: the export reports the
// missing file when it needs it. A name that could leave ExportDir is never
// written, nor a path that is a link or a folder.
void WriteStagedFile(WorkingState& state, const std::string& staged_name,
                     const std::filesystem::path& path, const std::string& bytes) {
  if (!IsSafeFileName(staged_name)) return;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  const bool existed = std::filesystem::exists(status);
  if (existed && !std::filesystem::is_regular_file(status)) return;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return;
  // Only a file this build made is ever deleted; one that was there before
  // is replaced (it must hold this picture) but left on disk afterwards.
  if (!existed) state.created_staged_files.push_back(path);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void StagePictures(WorkingState& state) {
  const std::u16string kPicture = u"Picture";
  cfb::StoragePtr pictures;
  container::Check(state.MdStorage->OpenStorage(kPicture, cfb::STGM_SHARE_EXCLUSIVE, &pictures),
                   *state.MdStorage, kPicture, "open storage");
  cfb::EnumPtr listing;
  // Untested, as on the platform: a failed listing stages nothing.
  (void)pictures->EnumElements(&listing);
  if (!listing) return;
  cfb::STATSTG element;
  while (listing->Next(&element) == cfb::S_OK) {
    // The name goes through Windows-1251 and back, as the platform's code did.
    const std::string name_cp1251 = container::Utf16ToCp1251(element.name);
    const std::u16string open_name = container::Cp1251ToUtf16(name_cp1251);
    cfb::StreamPtr stream;
    container::Check(pictures->OpenStream(open_name, cfb::STGM_SHARE_EXCLUSIVE, &stream), *pictures,
                     open_name, "open stream");
    const std::string bytes = container::ReadWholeStream(*stream);
    const std::string staged_name = container::Trim(name_cp1251);
    const std::filesystem::path path =
        state.ExportDir / container::PathFromUtf8(container::Cp1251ToUtf8(staged_name));
    state.StagedPictureFiles.push_back(path);
    state.StagedPictureNames.push_back(staged_name);
    WriteStagedFile(state, staged_name, path, bytes);
  }
}

}  // namespace karvel
