#include "exporter/core/catalogue.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "container/MyFunct.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "exporter/core/catalogue_entry.h"
#include "exporter/core/configuration_name.h"
#include "exporter/core/picture_staging.h"

namespace karvel {
namespace {

// A storage's element count less one: each section holds one element that is
// not an entry. The listing is untested, as on the platform.
int CountEntries(cfb::IStorage& section) {
  int count = -1;
  cfb::EnumPtr listing;
  (void)section.EnumElements(&listing);
  if (!listing) return count;
  cfb::STATSTG element;
  while (listing->Next(&element) == cfb::S_OK) ++count;
  return count;
}

cfb::StoragePtr OpenChildStorage(cfb::IStorage& parent, std::u16string_view name) {
  cfb::StoragePtr child;
  container::Check(parent.OpenStorage(name, cfb::STGM_SHARE_EXCLUSIVE, &child), parent, name,
                   "open storage");
  return child;
}

cfb::StreamPtr OpenChildStream(cfb::IStorage& parent, std::u16string_view name) {
  cfb::StreamPtr stream;
  container::Check(parent.OpenStream(name, cfb::STGM_SHARE_EXCLUSIVE, &stream), parent, name,
                   "open stream");
  return stream;
}

// Index of the first form of a section line that is found, or -1.
int IndexOfEither(const std::vector<std::string>& lines, std::string_view first,
                  std::string_view second) {
  const int index = container::IndexOfLine(lines, first);
  return index >= 0 ? index : container::IndexOfLine(lines, second);
}

void AppendRange(const std::vector<std::string>& lines, int start, int end,
                 const std::string& suffix, CatalogueView& view) {
  for (int index = start + 1; index <= end - 1; ++index) {
    view.AppendEntry(CatalogueEntryOf(container::LineAt(lines, index), suffix));
  }
}

void SetExportDir(WorkingState& state, const std::filesystem::path& md_file,
                  const CatalogueOptions& options, const std::filesystem::path& export_dir) {
  std::error_code error;  // a folder that cannot be created is not reported
  if (!export_dir.empty()) {
    state.ExportDir = export_dir;
    if (options.create_export_dir) std::filesystem::create_directories(state.ExportDir, error);
    return;
  }
  state.ExportDir = md_file.parent_path() / "OutExtForms";
  if (options.create_export_dir && !std::filesystem::is_directory(state.ExportDir, error)) {
    std::filesystem::create_directory(state.ExportDir, error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Deletes the staged files this program created (a subset of the staged
// paths, in staging order); a missing file or a failed delete is ignored.
// The staging lists keep their entries.
void DeleteCreatedStagedFiles(WorkingState& state) {
  for (const std::filesystem::path& path : state.created_staged_files) {
    std::error_code error;
    std::filesystem::remove(path, error);
  }
  state.created_staged_files.clear();
}

}  // namespace

void DeleteStagedPictures(WorkingState& state) {
  DeleteCreatedStagedFiles(state);
  state.StagedPictureFiles.clear();
  state.StagedPictureNames.clear();
  state.staged_picture_bytes.clear();
}

void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file, CatalogueView& view,
                    const CatalogueOptions& options) {
  BuildCatalogue(state, md_file, view, options, {});
}

void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file, CatalogueView& view,
                    const CatalogueOptions& options, const std::filesystem::path& export_dir) {
  view.ClearList();
  state.MdStorage.reset();
  state.SectionStorage.reset();
  SetExportDir(state, md_file, options, export_dir);

  // Read-only and direct: the metadata file is never written.
  container::Check(
      cfb::StgOpenStorage(md_file, cfb::STGM_READ | cfb::STGM_PRIORITY, &state.MdStorage), md_file,
      "", "open metadata file");
  cfb::IStorage& md = *state.MdStorage;

  // Both sections stay open until the build ends.
  const cfb::StoragePtr reports_storage = OpenChildStorage(md, u"Report");
  const int reports = CountEntries(*reports_storage);
  const cfb::StoragePtr processings_storage = OpenChildStorage(md, u"CalcVar");
  const int processings = CountEntries(*processings_storage);
  if (reports + processings == 0) {
    view.ShowNotice("В данной конфигурации встроенные отчеты и обработки отсуствуют!");
    return;
  }

  const cfb::StoragePtr metadata = OpenChildStorage(md, u"Metadata");
  const std::u16string kMainStream = u"Main MetaData Stream";
  std::vector<std::string> lines;
  {
    const cfb::StreamPtr stream = OpenChildStream(*metadata, kMainStream);
    std::string copy = container::ReadWholeStream(*stream);
    if (copy.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      throw container::MakeError(md_file, container::ChildPath(*metadata, kMainStream),
                                 "the metadata stream is too large");
    }
    copy.push_back('\0');
    state.MetaStreamCopySize = static_cast<int32_t>(copy.size());
    state.MetaStreamCopy = std::move(copy);
  }
  {
    const cfb::StreamPtr stream = OpenChildStream(*metadata, kMainStream);
    lines =
        container::SplitLines(container::CatalogueTextOfBytes(container::ReadWholeStream(*stream)));
  }

  if (const std::optional<std::string> name = ConfigurationName(lines)) {
    view.SetCaption(CatalogueCaption(*name, reports, processings));
  }
  if (reports > 0) {
    const int end = IndexOfEither(lines, "{\"CJ\"},", "{\"CJ\",");
    const int start = IndexOfEither(lines, "{\"ReportList\",", "{\"ReportList\"},");
    AppendRange(lines, start, end, ReportSuffix(), view);
  }
  if (processings > 0) {
    const int end = IndexOfEither(lines, "{\"Groups\",", "{\"Groups\"},");
    const int start = IndexOfEither(lines, "{\"CalcVars\",", "{\"CalcVars\"},");
    AppendRange(lines, start, end, ProcessingSuffix(), view);
  }

  if (options.stage_pictures) StagePictures(state);
  view.CheckAll();
}

void CloseWorkingState(WorkingState& state) {
  DeleteCreatedStagedFiles(state);
  state.staged_picture_bytes.clear();
  state.MdStorage.reset();
  state.SectionStorage.reset();
  state.MetaStreamCopy.reset();
  state.MetaStreamCopySize = 0;
}

std::string CatalogueCaption(const std::string& name_cp1251, int reports, int processings) {
  return " Karvel:  " + container::Cp1251ToUtf8(name_cp1251) +
         "          Отчетов: " + std::to_string(reports) +
         "   Обработок: " + std::to_string(processings);
}

}  // namespace karvel
