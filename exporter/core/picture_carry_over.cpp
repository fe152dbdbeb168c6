#include "exporter/core/picture_carry_over.h"

#include <map>
#include <optional>

#include "container/cfb/names.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "exporter/core/required_element.h"

namespace karvel {
namespace {

// The staged copy's bytes, read at its first use in a run; once read they
// stay unchanged to the run's end.
const std::string& StagedBytes(WorkingState& state, std::mutex& staged_lock,
                               cfb::IStorage& pictures, size_t index) {
  const std::lock_guard<std::mutex> lock(staged_lock);
  StagedPicture& copy = state.StagedPictures[index];
  std::optional<std::string>& cached = copy.bytes;
  if (cached) return *cached;
  const std::u16string name = container::Cp1251ToUtf16(copy.name);
  std::string cause = copy.unwritten;
  std::string bytes;
  if (cause.empty() && copy.size > 0) {
    cause = state.staging ? state.staging->Read(copy.offset, copy.size, &bytes)
                          : "подготовленные картинки удалены";
  }
  if (!cause.empty()) {
    throw container::MakeError(
        pictures.FilePath(), container::ChildPath(pictures, name),
        "the picture \"" + cfb::NameToUtf8(name) + "\" has no readable staged copy: " + cause);
  }
  cached = std::move(bytes);
  return *cached;
}

}  // namespace

StagedNames IndexStagedNames(const std::vector<StagedPicture>& staged) {
  StagedNames names;
  std::map<std::string, size_t> groups;  // lower-cased name -> group
  for (size_t i = 0; i < staged.size(); ++i) {
    names.element.push_back(container::Cp1251ToUtf16(staged[i].name));
    names.valid.push_back(cfb::IsValidNewName(names.element.back()));
    const auto [at, added] =
        groups.emplace(container::LowerCase(staged[i].name), names.last_of_group.size());
    if (added) names.last_of_group.push_back(i);
    names.last_of_group[at->second] = i;
    names.group.push_back(at->second);
  }
  return names;
}

void CarryOverPictures(WorkingState& state, std::mutex& staged_lock, const StagedNames& names,
                       cfb::IStorage& root, std::string_view dialog, const std::string& id_cp1251,
                       std::vector<std::string>& log_utf8) {
  const std::vector<std::string> referenced = container::ReferencedPictures(dialog);
  if (referenced.empty()) return;

  const std::u16string kPicture = u"Picture";
  cfb::StoragePtr pictures;
  // Untested in the platform's flow; a storage that was not created (the
  // copied content may already hold a "Picture") is never written into.
  const cfb::HRESULT created =
      root.CreateStorage(kPicture, cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &pictures);
  RequireElement(created, pictures, root, kPicture, "create storage");

  const std::vector<StagedPicture>& staged_pictures = state.StagedPictures;
  const size_t staged = staged_pictures.size();
  // Every staged picture would be created in turn (a later name replacing an
  // earlier one that is equal ignoring case), then the removal list
  // destroyed: the staged names from position 2 on that the dialog does not
  // refer to. What stays is each name's last position, less the removed.
  std::vector<bool> removed_group(names.last_of_group.size(), false);
  size_t removed = 0;
  for (size_t i = 2; i < staged; ++i) {
    const std::string& name = staged_pictures[i].name;
    if (container::IndexOfLine(referenced, name) >= 0) continue;
    ++removed;
    if (removed_group[names.group[i]]) {
      // Removed twice: the second removal fails as the platform's does.
      const std::u16string& element = names.element[i];
      container::Check(pictures->DestroyElement(element), *pictures, element, "remove element");
    }
    removed_group[names.group[i]] = true;
  }
  constexpr uint32_t kReplace = cfb::STGM_CREATE | cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_READWRITE;
  for (size_t i = 0; i < staged; ++i) {
    const std::u16string& name = names.element[i];
    const size_t group = names.group[i];
    cfb::StreamPtr stream;
    if (names.last_of_group[group] != i || removed_group[group]) {
      // A name no stream can have fails its creation, as it would have
      // before being removed.
      if (!names.valid[i]) {
        container::Check(pictures->CreateStream(name, kReplace, &stream), *pictures, name,
                         "create stream");
      }
      continue;
    }
    container::Check(pictures->CreateStream(name, kReplace, &stream), *pictures, name,
                     "create stream");
    container::WriteWholeStream(*stream, StagedBytes(state, staged_lock, *pictures, i));
  }
  log_utf8.push_back("Удалено " + std::to_string(removed) +
                     " картинок с отчета id=" + container::Cp1251ToUtf8(id_cp1251));
}

}  // namespace karvel
