#include "exporter/core/picture_carry_over.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "container/dialog.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "exporter/core/required_element.h"
#include "exporter/core/safe_name.h"

namespace karvel {
namespace {

// The staged file's bytes. A name that was never written (it could leave
// ExportDir) is refused rather than read from wherever it points.
std::string ReadStagedFile(const std::filesystem::path& path, const std::string& staged_name) {
  if (!IsSafeFileName(staged_name)) {
    throw container::MakeError(path, "",
                               "cannot open the staged picture file: the picture name \"" +
                                   container::Cp1251ToUtf8(staged_name) +
                                   "\" is not a safe file name, so it was not staged");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const int code = errno;
    throw container::MakeError(path, "",
                               std::string("cannot open the staged picture file: ") +
                                   (code != 0 ? std::strerror(code) : "open failed"));
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw container::MakeError(path, "", "cannot read the staged picture file");
  }
  return bytes;
}

// The staged file's bytes, read from the file at its first use in a run.
const std::string& StagedBytes(WorkingState& state, size_t index) {
  const std::filesystem::path& path = state.StagedPictureFiles[index];
  auto cached = state.staged_picture_bytes.find(path);
  if (cached == state.staged_picture_bytes.end()) {
    cached = state.staged_picture_bytes
                 .emplace(path, ReadStagedFile(path, state.StagedPictureNames[index]))
                 .first;
  }
  return cached->second;
}

}  // namespace

void CarryOverPictures(WorkingState& state, cfb::IStorage& root,
                       std::string_view dialog, const std::string& id_cp1251,
                       ExportView& view) {
  const std::vector<std::string> referenced = container::ReferencedPictures(dialog);
  if (referenced.empty()) return;

  const std::u16string kPicture = u"Picture";
  cfb::StoragePtr pictures;
  // Untested in the platform's flow; a storage that was not created (the
  // copied content may already hold a "Picture") is never written into.
  const cfb::HRESULT created =
      root.CreateStorage(kPicture, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &pictures);
  RequireElement(created, pictures, root, kPicture, "create storage");

  const size_t staged = std::min(state.StagedPictureFiles.size(), state.StagedPictureNames.size());
  // The first two staged elements always stay.
  std::vector<std::string> removal;
  std::vector<bool> removed(staged, false);
  for (size_t i = 2; i < staged; ++i) {
    const std::string& name = state.StagedPictureNames[i];
    if (container::IndexOfLine(referenced, name) < 0) {
      removal.push_back(name);
      removed[i] = true;
    }
  }
  // A removed name that no later staged picture creates again can go at
  // once, which leaves the same storage as removing it after the last copy
  // but keeps the storage small while hundreds of pictures pass through it.
  // Names staged twice (they trim alike) are removed at the end, in order.
  std::vector<bool> created_again(staged, false);
  std::set<std::string> later_names;
  for (size_t i = staged; i-- > 0;) {
    const std::string key = container::LowerCase(state.StagedPictureNames[i]);
    created_again[i] = later_names.count(key) > 0;
    later_names.insert(key);
  }

  std::vector<std::string> removed_at_end;
  for (size_t i = 0; i < staged; ++i) {
    const std::string& name = state.StagedPictureNames[i];
    const std::u16string stream_name = container::Cp1251ToUtf16(name);
    {
      cfb::StreamPtr stream;
      container::Check(
          pictures->CreateStream(stream_name,
                                 cfb::STGM_CREATE | cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_READWRITE,
                                 &stream),
          *pictures, stream_name, "create stream");
      const std::string& bytes = StagedBytes(state, i);
      // A stream that is removed carries no bytes in the meantime.
      if (!removed[i]) container::WriteWholeStream(*stream, bytes);
    }
    if (!removed[i]) continue;
    if (created_again[i]) {
      removed_at_end.push_back(name);
      continue;
    }
    container::Check(pictures->DestroyElement(stream_name), *pictures, stream_name,
                     "remove element");
  }
  for (const std::string& name : removed_at_end) {
    const std::u16string element = container::Cp1251ToUtf16(name);
    container::Check(pictures->DestroyElement(element), *pictures, element, "remove element");
  }
  view.AppendLog("Удалено " + std::to_string(removal.size()) +
                 " картинок с отчета id=" + container::Cp1251ToUtf8(id_cp1251));
}

}  // namespace karvel
