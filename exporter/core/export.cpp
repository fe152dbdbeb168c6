#include "exporter/core/export.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "container/MyFunct.h"
#include "container/cfb/durable.h"
#include "container/cfb/lock_bytes.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/pipeline/ordered_pipeline.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "container/utf8_path.h"
#include "exporter/core/entry_fields.h"
#include "exporter/core/export_landing.h"
#include "exporter/core/picture_carry_over.h"
#include "exporter/core/required_element.h"
#include "exporter/core/safe_name.h"

namespace karvel {
namespace {

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;            // 0x10
constexpr uint32_t kReadWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;  // 0x12
constexpr uint32_t kReplace = cfb::STGM_CREATE | kReadWrite;                      // 0x1012

constexpr std::u16string_view kContents = u"Container.Contents";
constexpr std::u16string_view kWorkBook = u"WorkBook";
constexpr std::u16string_view kDialog = u"Dialog Stream";
constexpr std::u16string_view kMetaStream = u"Main MetaData Stream";
constexpr std::u16string_view kInplace = u"Inplace description";

constexpr std::string_view kDialogEntry = R"({"DialogEditor","Dialog Stream","Dialog Form",""})";
constexpr std::string_view kMetaAndDialogEntry =
    R"({"MetaDataHolderContainer","Main MetaData Stream","Main MetaData Stream",""},)"
    R"({"DialogEditor","Dialog Stream","Dialog Form",""})";

// The sub-storage copied whole into a new compound file on the memory
// block; then the sub-storage is released and the new file closed.
void CopyIntoNewFile(cfb::StoragePtr sub_storage, const cfb::LockBytesPtr& block) {
  cfb::StoragePtr root;
  container::Check(cfb::StgCreateDocfileOnILockBytes(block, kReplace, &root), block->Name(), "",
                   "create compound file");
  // Untested in the platform's flow: a failed copy shows at the next steps,
  // which need what it copies.
  (void)sub_storage->CopyTo(*root);
  sub_storage.reset();
  // A release cannot report a failure: the commit that closing would make
  // is made here, so that a failure is reported at this file.
  container::Check(root->Commit(cfb::STGC_OVERWRITE), block->Name(), "", "write compound file");
  root.reset();
}

// The elements of WorkBook lifted to the root, then WorkBook destroyed.
void LiftWorkBook(cfb::IStorage& root) {
  container::Check(root.DestroyElement(kContents), root, kContents, "remove element");
  {
    cfb::StoragePtr work_book;
    container::Check(root.OpenStorage(kWorkBook, kReadWrite, &work_book), root, kWorkBook,
                     "open storage");
    cfb::EnumPtr listing;
    container::Check(work_book->EnumElements(&listing), root, kWorkBook, "list storage");
    cfb::STATSTG element;
    while (listing->Next(&element) == cfb::S_OK) {
      // Untested in the platform's flow: an element the root already holds
      // under that name keeps the root's version.
      (void)work_book->MoveElementTo(element.name, root, element.name, cfb::STGMOVE_COPY);
    }
  }
  container::Check(root.DestroyElement(kWorkBook), root, kWorkBook, "remove element");
}

// The metadata stream's entry put in front of every dialog entry of
// the registry, which is written back without a zero byte or a prefix.
void RewriteRegistry(cfb::IStorage& root) {
  std::string text;
  {
    cfb::StreamPtr stream;
    // Untested in the platform's flow; a registry that could not be opened is
    // not read.
    const cfb::HRESULT opened = root.OpenStream(kContents, kReadWrite, &stream);
    RequireElement(opened, stream, root, kContents, "open stream");
    text = container::ReplaceAll(container::ReadStreamText(*stream), kDialogEntry,
                                 kMetaAndDialogEntry);
  }
  container::Check(root.DestroyElement(kContents), root, kContents, "remove element");
  cfb::StreamPtr stream;
  // Untested in the platform's flow; a registry that could not be created is
  // not written.
  const cfb::HRESULT created = root.CreateStream(kContents, kReadWrite, &stream);
  RequireElement(created, stream, root, kContents, "create stream");
  container::WriteWholeStream(*stream, text);
}

std::string ReadDialog(cfb::IStorage& root) {
  cfb::StreamPtr stream;
  container::Check(root.OpenStream(kDialog, kReadWrite, &stream), root, kDialog, "open stream");
  return container::ReadWholeStream(*stream);
}

// The configuration's metadata (plus its zero byte) for a dialog
// that needs it, the built-in stream otherwise.
void WriteMetaStream(const WorkingState& state, cfb::IStorage& root, bool needs_metadata) {
  cfb::StreamPtr stream;
  // Untested in the platform's flow (the lifted content may already hold
  // this name); a stream that could not be created is not written.
  const cfb::HRESULT created = root.CreateStream(kMetaStream, kReadWrite, &stream);
  RequireElement(created, stream, root, kMetaStream, "create stream");
  if (!needs_metadata) {
    container::WriteMinimalMetaData(*stream);
    return;
  }
  if (!state.MetaStreamCopy) {
    throw container::MakeError(root.FilePath(), container::ChildPath(root, kMetaStream),
                               "no copy of the configuration's metadata stream is held");
  }
  container::WriteWholeStream(*stream, *state.MetaStreamCopy);
}

// What one entry's export made: the finished file in memory, for its
// target, and what the view is told of it once it has landed.
struct BuiltEntry {
  cfb::LockBytesPtr file;
  ExportedFile facts;
};

// Why the export folder cannot take the file `target`, when the folder is
// gone: the cause the build met, or that it has been removed since.
std::optional<container::Error> MissingExportDir(const WorkingState& state,
                                                 const std::filesystem::path& target) {
  std::error_code error;
  if (std::filesystem::is_directory(state.ExportDir, error)) return std::nullopt;
  const std::string folder = state.ExportDir.string();
  if (!state.export_dir_problem.empty()) {
    return container::Error("Папка выгрузки " + folder + " не создана: " +
                                state.export_dir_problem_words + " (файл " + target.string() + ").",
                            target.string() + ": папка выгрузки " + folder +
                                " не создана: " + state.export_dir_problem_words);
  }
  return container::Error("Папки выгрузки " + folder +
                              " нет: её удалили после выбора конфигурации (файл " +
                              target.string() + ").",
                          target.string() + ": папки выгрузки " + folder +
                              " нет (её удалили после выбора конфигурации)");
}

std::filesystem::path TargetOf(const WorkingState& state, const EntryFields& fields) {
  return state.ExportDir / container::PathFromUtf8(container::Cp1251ToUtf8(fields.name) + ".ert");
}

// What the entries built side by side share: the configuration's storage,
// read by one of them at a time (its directory and the section opened last
// are the library's state of one file), and the staged pictures' bytes.
struct SharedReads {
  std::mutex md;
  std::mutex staged;
  StagedNames staged_names;  // made once per run
};

// The steps of an export on the document, in order, with the intermediate file
// on a memory block: nothing is written under the target's name here. Safe
// for several entries at once on different threads: only the copy out of
// the configuration holds the lock, the work on the new file in memory runs
// alongside.
BuiltEntry BuildEntry(WorkingState& state, SharedReads& shared, const EntryFields& fields,
                      bool pictures) {
  if (!IsSafeFileName(fields.name)) {
    const std::string why = "имя «" + container::Cp1251ToUtf8(fields.name) +
                            "» не может быть именем файла в папке выгрузки";
    const std::string folder = container::PathToUtf8(state.ExportDir);
    throw container::Error("Ошибка — " + folder + ": " + why + ".", folder + ": " + why);
  }
  if (!state.MdStorage) {
    throw container::Error("Файл метаданных не открыт: сначала выберите 1Cv7.MD.",
                           "Файл метаданных не открыт.");
  }
  BuiltEntry built;
  const std::filesystem::path& target = built.facts.path = TargetOf(state, fields);
  built.facts.is_report = fields.is_report;
  built.file = cfb::ILockBytes::OnMemory(target);
  const cfb::StoragePtr md = state.MdStorage;  // held for the whole entry

  // Every handle of the configuration is opened and released under the lock
  // (the storage tracks which of its elements are open), and the copy's
  // commit still reads from it.
  std::unique_lock<std::mutex> reading(shared.md);
  const std::u16string section = container::Cp1251ToUtf16(SectionName(fields));
  state.SectionStorage.reset();
  container::Check(md->OpenStorage(section, kRead, &state.SectionStorage), *md, section,
                   "open storage");
  {
    const cfb::StoragePtr section_storage = state.SectionStorage;
    const std::u16string sub_name = container::Cp1251ToUtf16(SubStorageName(fields));
    cfb::StoragePtr sub_storage;
    container::Check(section_storage->OpenStorage(sub_name, kRead, &sub_storage), *section_storage,
                     sub_name, "open storage");
    CopyIntoNewFile(std::move(sub_storage), built.file);
  }
  reading.unlock();

  cfb::StoragePtr root;
  container::Check(cfb::StgOpenStorageOnILockBytes(built.file, kReadWrite, &root), target, "",
                   "open compound file");
  LiftWorkBook(*root);
  RewriteRegistry(*root);
  const std::string dialog = ReadDialog(*root);
  built.facts.full_metadata = container::NeedsMetadata(dialog);
  WriteMetaStream(state, *root, built.facts.full_metadata);
  {
    cfb::StreamPtr inplace;
    // Untested in the platform's flow; the stream stays empty either way.
    (void)root->CreateStream(kInplace, kReadWrite, &inplace);
  }
  if (pictures) {
    CarryOverPictures(state, shared.staged, shared.staged_names, *root, dialog, fields.id,
                      built.facts.log_utf8);
  }
  // Untested on the platform; here the commit writes the finished file into
  // the block, so a failure is reported.
  container::Check(root->Commit(cfb::STGC_OVERWRITE), target, "", "write compound file");
  return built;
}

// Raises the error of one entry, named by its text.
[[noreturn]] void EntryFailed(const std::string& entry_cp1251, const container::Error& error) {
  const std::string entry = container::Cp1251ToUtf8(container::Trim(entry_cp1251));
  throw container::Error("Выгрузка «" + entry + "» остановлена. " + error.message(),
                         "Выгрузка «" + entry + "» остановлена. " +
                             (error.details().empty() ? error.message() : error.details()));
}

BuiltEntry BuildNamed(WorkingState& state, SharedReads& shared, int index,
                      const std::string& entry_cp1251, bool pictures) {
  try {
    BuiltEntry built = BuildEntry(state, shared, EntryFieldsOf(entry_cp1251), pictures);
    built.facts.index = index;
    built.facts.entry_cp1251 = entry_cp1251;
    return built;
  } catch (const container::Error& error) {
    EntryFailed(entry_cp1251, error);
  }
}

// One checked entry handed to the pipeline, with its marks as read.
struct EntryJob {
  int index = 0;
  std::string entry_cp1251;
  bool pictures = false;
  std::optional<cfb::os::FileIdentity> expected;
  std::optional<uint64_t> before_bytes;
  std::shared_ptr<void> state_hold;  // the state is not released before it is built
};

// The file that could not be put in place ends the run, named.
[[noreturn]] void LandingFailed(const WorkingState& state, const ExportFile& file) {
  const std::string& entry_cp1251 = file.facts.entry_cp1251;
  if (std::optional<container::Error> missing = MissingExportDir(state, file.failed)) {
    EntryFailed(entry_cp1251, *missing);
  }
  if (file.hr == cfb::STG_E_NOTCURRENT) {
    const std::string path = container::PathToUtf8(file.failed);
    EntryFailed(entry_cp1251,
                container::Error("Файл " + path +
                                     " изменён другой программой во время работы: он оставлен "
                                     "как есть.",
                                 path + ": " + cfb::FailureDetail(file.hr)));
  }
  try {
    container::Check(file.hr, file.failed, "", "write file");
  } catch (const container::Error& error) {
    EntryFailed(entry_cp1251, error);
  }
  EntryFailed(entry_cp1251, container::Error("", ""));
}

// Building is work on memory, a few entries at a time; each file on its way
// holds one temporary open until it has landed (cfb::durable::OpenFileBudget).
// A batch is enough files that their flush is shared, and a third of those
// on their way at most, so that the workers go on with the next ones while
// it lands.
pipeline::Bounds ExportBounds() {
  const size_t budget = cfb::durable::OpenFileBudget();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  pipeline::Bounds bounds;
  bounds.workers = std::min(cores, 4u);
  bounds.ahead = std::clamp<size_t>(budget * 3 / 4, 1, 384);
  bounds.bytes_ahead = 64u << 20;
  bounds.batch_items = std::clamp<size_t>(bounds.ahead / 3, 1, 128);
  bounds.batch_bytes = 128u << 20;
  return bounds;
}

}  // namespace

void ExportRun(WorkingState& state, ExportView& view) {
  const int count = view.EntryCount();
  if (count <= 0) return;
  // Staged pictures are read afresh in every run, and not held after it.
  struct ForgetStagedBytes {
    WorkingState& state;
    ~ForgetStagedBytes() { state.ForgetStagedBytes(); }
  } forget{state};
  state.ForgetStagedBytes();
  // What a killed earlier run left half-written in the folder goes first.
  cfb::durable::RemoveStale(state.ExportDir);
  // What each target's name holds as the run begins: the export replaces
  // that, never a file another program saves there while the run goes on.
  // (A name that cannot be looked up now is taken as it is at its turn.)
  std::vector<std::optional<cfb::os::FileIdentity>> before(static_cast<size_t>(count));
  std::vector<std::optional<uint64_t>> before_bytes(static_cast<size_t>(count));
  for (int index = 0; index < count; ++index) {
    const EntryFields fields = EntryFieldsOf(view.EntryText(index));
    if (!IsSafeFileName(fields.name)) continue;  // refused when its turn comes
    cfb::os::FileIdentity identity;
    const std::filesystem::path target = TargetOf(state, fields);
    if (cfb::Succeeded(cfb::os::IdentityAt(target, &identity))) before[index] = identity;
    std::error_code error;
    if (std::filesystem::is_regular_file(target, error)) {
      const uintmax_t size = std::filesystem::file_size(target, error);
      if (!error) before_bytes[index] = size;
    }
  }

  SharedReads shared;
  shared.staged_names = IndexStagedNames(state.StagedPictures);
  ExportLanding landing;
  int exported = 0;
  pipeline::Steps<EntryJob, ExportFile> steps;
  steps.prepare = [&state, &shared](EntryJob& job) {
    const std::shared_ptr<void> hold = std::move(job.state_hold);  // let go once built
    BuiltEntry built = BuildNamed(state, shared, job.index, job.entry_cp1251, job.pictures);
    ExportFile file;
    file.facts = std::move(built.facts);
    file.facts.before_bytes = job.before_bytes;
    file.expected = job.expected;
    std::string bytes = built.file->Release();
    built.file.reset();
    StageExportFile(file, std::move(bytes));
    return file;
  };
#ifdef _WIN32
  steps.weight = [](const ExportFile& file) { return uint64_t{file.bytes.size()}; };
#endif
  steps.land = [&landing](std::vector<ExportFile>& batch) { return landing.Land(batch); };
  steps.show = [&](ExportFile& file) {
    if (!file.landed) LandingFailed(state, file);
    view.FileLanded(file.facts);
    for (const std::string& line : file.facts.log_utf8) view.AppendLog(line);
    view.SetStatus(file.facts.path.string() + "    ");
    ++exported;
  };

  int handed = 0;
  std::optional<int> stopped_at;
  {
    pipeline::OrderedPipeline<EntryJob, ExportFile> run(std::move(steps), ExportBounds());
    for (int index = 0; index < count; ++index) {
      view.EntryReached(index);
      if (view.StopRequested()) {
        stopped_at = index;
        break;
      }
      if (!view.IsChecked(index)) continue;
      EntryJob job{index,         view.EntryText(index), view.PicturesOn(),
                   before[index], before_bytes[index],   state.in_use.Hold()};
      // Ended by a failure: it is raised below, once the files before it
      // are shown.
      if (!run.Add(std::move(job))) break;
      // The progress counts the entries handed over to be made; their paths
      // show as they land.
      view.ShowProgress(++handed, index + 1);
    }
    // The entries reached before a stop are the files being made: they land.
    run.Drain();
  }
  const std::string total = std::to_string(exported);
  if (!stopped_at) {
    view.SetStatus("Выгружено " + total + " отчетов(обработок)    ");
    return;
  }
  // Of the files the run would have written: those written and the entries
  // still checked that it did not reach.
  int planned = exported;
  for (int index = *stopped_at; index < count; ++index) planned += view.IsChecked(index) ? 1 : 0;
  view.SetStatus("Остановлено: выгружено " + total + " из " + std::to_string(planned) +
                 " отчетов(обработок)    ");
}

}  // namespace karvel
