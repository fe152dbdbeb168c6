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
#include "exporter/core/process_settings.h"

namespace karvel {
namespace {

constexpr char kStartCaption[] = " Karvel";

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
int IndexOfEither(const std::vector<std::string_view>& lines, std::string_view first,
                  std::string_view second) {
  const int index = container::IndexOfLineView(lines, first);
  return index >= 0 ? index : container::IndexOfLineView(lines, second);
}

// Gives the number of entries appended.
int AppendRange(const std::vector<std::string_view>& lines, int start, int end,
                const std::string& suffix, CatalogueView& view) {
  int appended = 0;
  for (int index = start + 1; index <= end - 1; ++index, ++appended) {
    view.AppendEntry(CatalogueEntryOf(container::LineViewAt(lines, index), suffix));
  }
  return appended;
}

// Why a folder could not be created, in the window's words.
std::string CauseInWords(const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return "нет прав на создание папки";
  }
  if (error == std::errc::read_only_file_system) return "диск доступен только для чтения";
  if (error == std::errc::not_a_directory) return "часть пути к ней — не папка, а файл";
  if (error == std::errc::file_exists) return "на её месте уже есть файл с таким именем";
  if (error == std::errc::no_space_on_device) return "на диске нет места";
  return error.message();
}

// A folder that cannot be created is not reported here: its cause is kept
// for the export, which meets the missing folder. Gives true when this call
// made OutExtForms.
bool SetExportDir(WorkingState& state, const std::filesystem::path& md_file,
                  const CatalogueOptions& options, const std::filesystem::path& export_dir) {
  bool made = false;
  std::error_code error;
  state.export_dir_problem.clear();
  state.export_dir_problem_words.clear();
  if (!export_dir.empty()) {
    state.ExportDir = export_dir;
    if (options.create_export_dir) std::filesystem::create_directories(state.ExportDir, error);
  } else {
    state.ExportDir = md_file.parent_path() / "OutExtForms";
    if (options.create_export_dir && !std::filesystem::is_directory(state.ExportDir, error)) {
      made = std::filesystem::create_directory(state.ExportDir, error);
      std::this_thread::sleep_for(PauseAfterCreatingExportDir());
    }
  }
  if (error) {
    state.export_dir_problem = "it could not be created: " + error.message();
    state.export_dir_problem_words = CauseInWords(error);
  }
  return made;
}

// A build that lists nothing (a file that is no configuration, one without
// reports and processings) takes back the OutExtForms it made, while that
// is still empty: a wrong choice leaves nothing beside the file.
class ExportDirOfThisBuild {
 public:
  ExportDirOfThisBuild(std::filesystem::path dir, bool made) : dir_(std::move(dir)), made_(made) {}
  ExportDirOfThisBuild(const ExportDirOfThisBuild&) = delete;
  ExportDirOfThisBuild& operator=(const ExportDirOfThisBuild&) = delete;
  ~ExportDirOfThisBuild() {
    std::error_code ignored;
    // remove() takes a folder only while it is empty.
    if (made_ && !listed_) std::filesystem::remove(dir_, ignored);
  }
  void Listed() { listed_ = true; }

 private:
  std::filesystem::path dir_;
  bool made_;
  bool listed_ = false;
};

}  // namespace

void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file, CatalogueView& view,
                    const CatalogueOptions& options) {
  BuildCatalogue(state, md_file, view, options, {});
}

void BuildCatalogue(WorkingState& state, const std::filesystem::path& md_file, CatalogueView& view,
                    const CatalogueOptions& options, const std::filesystem::path& export_dir) {
  // The earlier choice's pictures go only now that a new file is chosen.
  state.DeleteStagedPictures();
  view.ClearList();
  // The caption names the listed configuration only: until this one's name
  // is read it is the window's caption at start.
  view.SetCaption(kStartCaption);
  state.MdStorage.reset();
  state.SectionStorage.reset();
  const bool made = SetExportDir(state, md_file, options, export_dir);
  ExportDirOfThisBuild made_dir(state.ExportDir, made);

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
  // The stream is read once: its copy (with the zero byte after it) and,
  // with every zero byte turned into a space, its text, which is what a
  // second read of the same stream would give.
  std::string text;
  std::vector<std::string_view> lines;
  {
    const cfb::StreamPtr stream = OpenChildStream(*metadata, kMainStream);
    const uint64_t size = container::StreamSize(*stream);
    if (size >= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      throw container::MakeError(md_file, container::ChildPath(*metadata, kMainStream),
                                 "the metadata stream is too large");
    }
    std::string copy = container::ReadWholeStream(*stream);
    copy.push_back('\0');
    text = container::CatalogueTextOfBytes(std::string_view(copy).substr(0, size));
    state.MetaStreamCopy = std::move(copy);
  }
  lines = container::SplitLineViews(text);

  if (const std::optional<std::string> name = ConfigurationName(lines)) {
    view.SetCaption(CatalogueCaption(*name, reports, processings));
  }
  if (reports > 0) {
    const int end = IndexOfEither(lines, "{\"CJ\"},", "{\"CJ\",");
    const int start = IndexOfEither(lines, "{\"ReportList\",", "{\"ReportList\"},");
    if (AppendRange(lines, start, end, ReportSuffix(), view) > 0) made_dir.Listed();
  }
  if (processings > 0) {
    const int end = IndexOfEither(lines, "{\"Groups\",", "{\"Groups\"},");
    const int start = IndexOfEither(lines, "{\"CalcVars\",", "{\"CalcVars\"},");
    if (AppendRange(lines, start, end, ProcessingSuffix(), view) > 0) made_dir.Listed();
  }

  if (options.stage_pictures) StagePictures(state, options.staging_parent);
  view.CheckAll();
}

std::string CatalogueCaption(const std::string& name_cp1251, int reports, int processings) {
  return " Karvel:  " + container::Cp1251ToUtf8(name_cp1251) +
         "          Отчетов: " + std::to_string(reports) +
         "   Обработок: " + std::to_string(processings);
}

}  // namespace karvel
