/*
 * Turns a failed status into a cause and a Russian phrase by walking one constant table from top
 * to bottom. ReasonOf takes the first row that fits the status code and the start of its detail
 * text, and puts the file's folder into the phrase where the row asks for it. StatusTail then
 * builds the technical ending from the same status and the reason ReasonOf returned for it, so
 * ReasonOf has to run first. Nothing here changes shared state.
 */
#include "container/failure_reason.h"

#include "container/utf8_path.h"

namespace container {
namespace {

using cfb::StatusCode;

// The rows must spell this exactly: a variant would not be found and would reach the user as it
// stands.
constexpr std::string_view kFolder = "{folder}";

// A kind's row before its status's bare row; a longer kind before a
// shorter one it starts with.
constexpr ReasonRow kRows[] = {
    {cfb::STG_E_FILENOTFOUND, "the file does not exist", Cause::kFileNotFound, "файл не найден"},
    {cfb::STG_E_FILENOTFOUND, "No such file or directory", Cause::kFileNotFound, "файл не найден"},
    {cfb::STG_E_FILENOTFOUND, "not a regular file", Cause::kNotRegularFile,
     "это не обычный файл (канал, устройство или сокет)"},
    {cfb::STG_E_PATHNOTFOUND, "the folder", Cause::kFolderMissing, "папка {folder} не существует"},
    {cfb::STG_E_PATHNOTFOUND, "cannot create a temporary file", Cause::kFolderMissing,
     "папка {folder} не существует"},
    {cfb::STG_E_ACCESSDENIED, "the file is read-only", Cause::kReadOnly, "файл только для чтения"},
    {cfb::STG_E_ACCESSDENIED, "no write permission in the folder", Cause::kFolderNotWritable,
     "нет прав на создание файлов в папке {folder}"},
    {cfb::STG_E_ACCESSDENIED, "no write permission", Cause::kFileNotWritable,
     "нет прав на запись файла"},
    {cfb::STG_E_ACCESSDENIED, "cannot create a temporary file", Cause::kFolderNotWritable,
     "нет прав на создание файлов в папке {folder}"},
    {cfb::STG_E_ACCESSDENIED, "cannot put the file in place", Cause::kFolderNotWritable,
     "нет прав на создание файлов в папке {folder}"},
    {cfb::STG_E_ACCESSDENIED, "the file has ", Cause::kHardLinks,
     "у файла несколько жёстких ссылок: замена файла разделила бы их"},
    {cfb::STG_E_ACCESSDENIED, "a folder has that name", Cause::kFolderInTheWay,
     "на месте файла папка с тем же именем"},
    // The system's words alone: the caller may know more (the optimizer asks
    // the file system why).
    {cfb::STG_E_ACCESSDENIED, "Permission denied", Cause::kOther, "нет прав доступа"},
    {cfb::STG_E_ACCESSDENIED, "Access is denied", Cause::kOther, "нет прав доступа"},
    {cfb::STG_E_ACCESSDENIED, "Operation not permitted", Cause::kOther,
     "операция не разрешена системой"},
    {cfb::STG_E_ACCESSDENIED, "Read-only file system", Cause::kReadOnly,
     "файловая система доступна только для чтения"},
    {cfb::STG_E_CANTSAVE, "cannot keep the file's owner and group", Cause::kOwnerNotKept,
     "нельзя сохранить владельца и группу файла при его замене"},
    {cfb::STG_E_CANTSAVE, "cannot keep", Cause::kPermissionsNotKept,
     "права доступа к файлу нельзя сохранить при замене"},
    {cfb::STG_E_NOTCURRENT, "", Cause::kChangedMeanwhile,
     "изменён другой программой во время работы"},
    {cfb::STG_E_TOOMANYOPENFILES, "", Cause::kTooManyOpenFiles, "слишком много открытых файлов"},
    {cfb::STG_E_DISKISWRITEPROTECTED, "", Cause::kReadOnly, "диск защищён от записи"},
    {cfb::STG_E_SHAREVIOLATION, "", Cause::kInUse, "файл занят другой программой"},
    {cfb::STG_E_LOCKVIOLATION, "", Cause::kInUse, "файл заблокирован другой программой"},
    {cfb::STG_E_INVALIDHEADER, "it is shorter than the 512-byte header", Cause::kNotCompoundFile,
     "не является составным файлом: он короче заголовка в 512 байт"},
    {cfb::STG_E_INVALIDHEADER, "the compound-file signature is missing", Cause::kNotCompoundFile,
     "не является составным файлом: нет подписи составного файла"},
    {cfb::STG_E_INVALIDHEADER, "", Cause::kNotCompoundFile, "не является составным файлом"},
    {cfb::STG_E_OLDFORMAT, "", Cause::kNotCompoundFile, "не является составным файлом"},
    {cfb::STG_E_DOCFILECORRUPT, "", Cause::kDamaged, "составной файл повреждён"},
    {cfb::STG_E_READFAULT, "", Cause::kUnreadable, "файл не читается"},
    {cfb::STG_E_MEDIUMFULL, "the compound file would be too large", Cause::kDiskFull,
     "составной файл был бы больше допустимого форматом"},
    {cfb::STG_E_MEDIUMFULL, "", Cause::kDiskFull, "нет места на диске"},
};

// For "base/a.md" this gives "base". A bare "a.md" has an empty parent path, so "." stands in and
// the sentence still names a folder.
std::string FolderText(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  return PathToUtf8(folder.empty() ? std::filesystem::path(".") : folder);
}

std::string Words(std::string_view words, const std::filesystem::path& file) {
  std::string text(words);
  // Only the first placeholder is replaced, so a row may hold one at most.
  if (const size_t at = text.find(kFolder); at != std::string::npos) {
    text.replace(at, kFolder.size(), FolderText(file));
  }
  return text;
}

}  // namespace

// The span views a constant array that lives as long as the program, so callers may keep it.
std::span<const ReasonRow> ReasonRows() { return kRows; }

// The file does not influence which row is chosen; it only supplies the folder's name.
FailureReason ReasonOf(const cfb::HRESULT& hr, const std::filesystem::path& file) {
  const std::string& detail = hr.detail();
  for (const ReasonRow& row : kRows) {
    if (row.status != hr.code()) continue;
    // An empty kind accepts any detail, even an empty one. The detail "no write permission in the
    // folder" also starts with "no write permission", so with those two rows swapped it would be
    // reported as kFileNotWritable instead of kFolderNotWritable.
    if (!row.detail_kind.empty() && !detail.starts_with(row.detail_kind)) continue;
    return {row.cause, Words(row.words, file), !row.detail_kind.empty()};
  }
  // Reached by a status without a row, such as STG_E_INVALIDNAME, and by one that has only kind
  // rows, such as STG_E_ACCESSDENIED, when its detail starts with none of them.
  return {Cause::kOther, cfb::StatusMessage(hr), false};  // the status's own words
}

std::string StatusTail(const cfb::HRESULT& hr, const FailureReason& reason) {
  std::string tail = cfb::StatusName(hr);
  // Where a damaged file is damaged, and which name cannot be written, has
  // no words but the library's own; any other detail either gave the words
  // or adds nothing the user reads.
  const bool names_the_place = hr == cfb::STG_E_DOCFILECORRUPT || hr == cfb::STG_E_INVALIDNAME;
  // detail_said keeps a detail that already chose the words from being repeated, should either
  // status get a kind row. The last test avoids a colon with nothing after it.
  if (!reason.detail_said && names_the_place && !hr.detail().empty()) {
    tail += ": " + hr.detail();
  }
  return tail;
}

}  // namespace container
