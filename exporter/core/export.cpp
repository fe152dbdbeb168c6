#include "exporter/core/export.h"

#include "container/MyFunct.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "container/utf8_path.h"
#include "exporter/core/entry_fields.h"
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

// The sub-storage copied whole into a new file; then the
// sub-storage is released and the new file closed.
void CopyIntoNewFile(cfb::StoragePtr sub_storage, const std::filesystem::path& target) {
  cfb::StoragePtr root;
  container::Check(cfb::StgCreateDocfile(target, kReplace, &root), target, "",
                   "create compound file");
  // Untested in the platform's flow: a failed copy shows at the next steps,
  // which need what it copies.
  (void)sub_storage->CopyTo(*root);
  sub_storage.reset();
  // Our library writes a direct-mode file when the root is committed or
  // released, and a release cannot report a failure: the write is committed
  // here so that a full disk or a lost folder is reported at this file. It
  // is rewritten right after, so this state need not wait for the disk.
  container::Check(root->Commit(cfb::STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE), target, "",
                   "write compound file");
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
  if (!state.MetaStreamCopy || state.MetaStreamCopySize < 0 ||
      static_cast<size_t>(state.MetaStreamCopySize) > state.MetaStreamCopy->size()) {
    throw container::MakeError(root.FilePath(), container::ChildPath(root, kMetaStream),
                               "no copy of the configuration's metadata stream is held");
  }
  container::WriteWholeStream(
      *stream, std::string_view(*state.MetaStreamCopy).substr(0, state.MetaStreamCopySize));
}

std::filesystem::path ExportEntryUnnamed(WorkingState& state, const EntryFields& fields,
                                         bool pictures, ExportView& view) {
  if (!IsSafeFileName(fields.name)) {
    throw container::MakeError(state.ExportDir, "",
                               "the entry's name \"" + container::Cp1251ToUtf8(fields.name) +
                                   "\" cannot be a file name in the export folder");
  }
  if (!state.MdStorage) {
    throw container::Error("Файл метаданных не открыт: сначала выберите 1Cv7.MD.",
                           "No metadata file is open: choose a 1Cv7.MD first.");
  }
  const std::filesystem::path target =
      state.ExportDir / container::PathFromUtf8(container::Cp1251ToUtf8(fields.name) + ".ert");
  const cfb::StoragePtr md = state.MdStorage;  // held for the whole entry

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
    CopyIntoNewFile(std::move(sub_storage), target);
  }

  cfb::StoragePtr root;
  container::Check(cfb::StgOpenStorage(target, kReadWrite, &root), target, "",
                   "open compound file");
  LiftWorkBook(*root);
  RewriteRegistry(*root);
  const std::string dialog = ReadDialog(*root);
  WriteMetaStream(state, *root, container::NeedsMetadata(dialog));
  {
    cfb::StreamPtr inplace;
    // Untested in the platform's flow; the stream stays empty either way.
    (void)root->CreateStream(kInplace, kReadWrite, &inplace);
  }
  if (pictures) CarryOverPictures(state, *root, dialog, fields.id, view);
  // Untested on the platform, where a direct-mode file has been written by
  // the time of the commit; our library writes the file here, so a failure
  // is the failed write of the whole file and is reported.
  container::Check(root->Commit(cfb::STGC_OVERWRITE), target, "", "write compound file");
  return target;
}

}  // namespace

std::filesystem::path ExportEntry(WorkingState& state, const std::string& entry_cp1251,
                                  bool pictures, ExportView& view) {
  const EntryFields fields = EntryFieldsOf(entry_cp1251);
  try {
    return ExportEntryUnnamed(state, fields, pictures, view);
  } catch (const container::Error& error) {
    const std::string entry = container::Cp1251ToUtf8(container::Trim(entry_cp1251));
    throw container::Error("Выгрузка «" + entry + "» остановлена. " + error.message(),
                           "Export of \"" + entry + "\" stopped. " +
                               (error.details().empty() ? error.message() : error.details()));
  }
}

void ExportRun(WorkingState& state, ExportView& view) {
  const int count = view.EntryCount();
  if (count <= 0) return;
  // Staged pictures are read afresh in every run, and not held after it.
  struct ForgetStagedBytes {
    WorkingState& state;
    ~ForgetStagedBytes() { state.staged_picture_bytes.clear(); }
  } forget{state};
  state.staged_picture_bytes.clear();
  int exported = 0;
  for (int index = 0; index < count; ++index) {
    view.ProcessEvents();
    if (view.StopRequested()) break;
    if (!view.IsChecked(index)) continue;
    const std::filesystem::path target =
        ExportEntry(state, view.EntryText(index), view.PicturesOn(), view);
    view.SetStatus(target.string() + "    ");
    ++exported;
    view.ShowProgress(exported, index + 1);
  }
  view.SetStatus("Выгружено " + std::to_string(exported) + " отчетов(обработок)    ");
}

}  // namespace karvel
