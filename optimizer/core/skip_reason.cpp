#include "optimizer/core/skip_reason.h"

#include "container/cfb/os.h"
#include "container/utf8_path.h"

namespace ostrina {
namespace {

// The status in brackets, and what exactly failed where the library says,
// so that a reader can look the failure up.
std::string WithStatus(const std::string& text, cfb::HRESULT hr) {
  const std::string detail = cfb::FailureDetail(hr);
  return text + " (" + cfb::StatusName(hr) + (detail.empty() ? "" : ": " + detail) + ")";
}

SkipReason Reason(SkipCode code, const std::string& text, cfb::HRESULT hr) {
  return {code, WithStatus(text, hr)};
}

SkipReason AccessDeniedReason(const std::filesystem::path& path, cfb::HRESULT hr) {
  switch (cfb::os::WhyDenied(path)) {
    case cfb::os::Denial::kUnreadable:
      return Reason(SkipCode::kUnreadable, "нет доступа на чтение", hr);
    case cfb::os::Denial::kReadOnly:
      return Reason(SkipCode::kReadOnly, "файл только для чтения", hr);
    case cfb::os::Denial::kFileNotWritable:
      return Reason(SkipCode::kNoWritePermission, "нет прав на запись файла", hr);
    case cfb::os::Denial::kFolderNotWritable:
      return Reason(SkipCode::kFolderNotWritable, "нет прав на запись в папку файла", hr);
    case cfb::os::Denial::kNone:
      break;
  }
  return Reason(SkipCode::kNoWritePermission, "нет доступа на запись", hr);
}

SkipReason TooManyOpenFilesReason(cfb::HRESULT hr) {
  return Reason(SkipCode::kTooManyOpenFiles, "слишком много открытых файлов", hr);
}

}  // namespace

const char* SkipCodeName(SkipCode code) {
  switch (code) {
    case SkipCode::kNotFound:
      return "not-found";
    case SkipCode::kNotRegularFile:
      return "not-regular-file";
    case SkipCode::kNoAccess:
      return "no-access";
    case SkipCode::kUnreadable:
      return "unreadable";
    case SkipCode::kReadOnly:
      return "read-only";
    case SkipCode::kNoWritePermission:
      return "no-write-permission";
    case SkipCode::kFolderNotWritable:
      return "folder-not-writable";
    case SkipCode::kHardLinks:
      return "hard-links";
    case SkipCode::kInUse:
      return "in-use";
    case SkipCode::kNotCompoundFile:
      return "not-compound-file";
    case SkipCode::kDamaged:
      return "damaged";
    case SkipCode::kNoDialogStream:
      return "no-dialog-stream";
    case SkipCode::kDialogUnreadable:
      return "dialog-unreadable";
    case SkipCode::kMetaDataNotCreated:
      return "metadata-not-created";
    case SkipCode::kNotWritableExactly:
      return "not-writable-exactly";
    case SkipCode::kDiskFull:
      return "disk-full";
    case SkipCode::kWriteFailed:
      return "write-failed";
    case SkipCode::kSizeUnknown:
      return "size-unknown";
    case SkipCode::kNotBackedUp:
      return "not-backed-up";
    case SkipCode::kFolderUnlisted:
      return "folder-unlisted";
    case SkipCode::kPathTooLong:
      return "path-too-long";
    case SkipCode::kChangedMeanwhile:
      return "changed-meanwhile";
    case SkipCode::kPermissionsNotKept:
      return "permissions-not-kept";
    case SkipCode::kTooManyOpenFiles:
      return "too-many-open-files";
  }
  return "unknown";
}

SkipReason OpenFailureReason(const std::filesystem::path& path, cfb::HRESULT hr) {
  switch (hr.code()) {
    case cfb::STG_E_FILENOTFOUND:
    case cfb::STG_E_PATHNOTFOUND:
      return Reason(SkipCode::kNotFound, "файл не найден", hr);
    case cfb::STG_E_ACCESSDENIED:
      return AccessDeniedReason(path, hr);
    case cfb::STG_E_DISKISWRITEPROTECTED:
      return Reason(SkipCode::kReadOnly, "диск защищён от записи", hr);
    case cfb::STG_E_SHAREVIOLATION:
    case cfb::STG_E_LOCKVIOLATION:
    case cfb::STG_E_INUSE:
      return Reason(SkipCode::kInUse, "файл занят другой программой", hr);
    case cfb::STG_E_INVALIDHEADER:
    case cfb::STG_E_OLDFORMAT:
      return Reason(SkipCode::kNotCompoundFile, "не является составным файлом", hr);
    case cfb::STG_E_DOCFILECORRUPT:
      return Reason(SkipCode::kDamaged, "составной файл повреждён", hr);
    case cfb::STG_E_READFAULT:
      return Reason(SkipCode::kUnreadable, "файл не читается", hr);
    case cfb::STG_E_TOOMANYOPENFILES:  // the process's shortage, not the file's damage
      return TooManyOpenFilesReason(hr);
    default:
      return Reason(SkipCode::kDamaged, "не удалось открыть как составной файл", hr);
  }
}

SkipReason DialogStreamReason(cfb::HRESULT hr, bool reading) {
  if (!reading && hr == cfb::STG_E_FILENOTFOUND) {
    return {SkipCode::kNoDialogStream, "нет потока \"Dialog Stream\""};
  }
  if (!reading && hr == cfb::STG_E_DOCFILECORRUPT) {
    return Reason(SkipCode::kDamaged, "составной файл повреждён", hr);  // its directory
  }
  return Reason(SkipCode::kDialogUnreadable,
                reading ? "поток \"Dialog Stream\" не читается целиком"
                        : "не удалось открыть поток \"Dialog Stream\"",
                hr);
}

SkipReason MetadataStreamReason(cfb::HRESULT hr) {
  return Reason(SkipCode::kMetaDataNotCreated, "не удалось создать поток \"Main MetaData Stream\"",
                hr);
}

SkipReason CommitFailureReason(const std::filesystem::path& path, cfb::HRESULT hr) {
  switch (hr.code()) {
    case cfb::STG_E_MEDIUMFULL:
      return Reason(SkipCode::kDiskFull, "нет места на диске", hr);
    case cfb::STG_E_ACCESSDENIED:
      return AccessDeniedReason(path, hr);
    case cfb::STG_E_INVALIDNAME:
      return Reason(SkipCode::kNotWritableExactly,
                    "имя элемента нельзя записать обратно без изменения", hr);
    case cfb::STG_E_DOCFILECORRUPT:
      return Reason(SkipCode::kNotWritableExactly,
                    "повреждённый элемент нельзя записать обратно без потерь", hr);
    case cfb::STG_E_PATHNOTFOUND:
    case cfb::STG_E_FILENOTFOUND:
      return Reason(SkipCode::kNotFound, "папка файла больше не существует", hr);
    case cfb::STG_E_NOTCURRENT:
      return ChangedMeanwhileReason();
    case cfb::STG_E_CANTSAVE:
      return Reason(SkipCode::kPermissionsNotKept,
                    "права доступа к файлу нельзя сохранить при замене", hr);
    case cfb::STG_E_TOOMANYOPENFILES:
      return TooManyOpenFilesReason(hr);
    default:
      return Reason(SkipCode::kWriteFailed, "не удалось записать файл", hr);
  }
}

SkipReason NotFoundReason() { return {SkipCode::kNotFound, "файл не найден"}; }

SkipReason NotRegularFileReason() {
  return {SkipCode::kNotRegularFile, "не обычный файл (канал, устройство или сокет)"};
}

SkipReason NoAccessReason(const std::string& system_message) {
  return {SkipCode::kNoAccess, "нет доступа к файлу (" + system_message + ")"};
}

SkipReason HardLinksReason(uint64_t links) {
  return {SkipCode::kHardLinks, "у файла несколько жёстких ссылок (" + std::to_string(links) +
                                    "): замена файла разделила бы их"};
}

SkipReason ChangedMeanwhileReason() {
  return {SkipCode::kChangedMeanwhile, "изменён другой программой во время работы"};
}

SkipReason SizeUnknownReason(const std::string& message) {
  return {SkipCode::kSizeUnknown, "не удалось измерить размер (" + message + ")"};
}

std::string FolderErrorWords(const std::error_code& error) {
  std::string why;
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    why = "нет доступа";
  } else if (error == std::errc::filename_too_long) {
    why = "путь длиннее допустимого системой";
  } else if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    why = "папка больше не существует";
  } else if (error == std::errc::too_many_files_open ||
             error == std::errc::too_many_files_open_in_system) {
    why = "открыто слишком много файлов";
  } else {
    why = error.message();  // the system's own words
  }
  return why;
}

SkipReason FolderUnlistedReason(const std::error_code& error) {
  return {SkipCode::kFolderUnlisted,
          "не удалось прочитать папку (" + FolderErrorWords(error) + ")"};
}

SkipReason PathTooLongReason() {
  return {SkipCode::kPathTooLong, "путь длиннее допустимого системой"};
}

std::string SkipLogLine(const std::filesystem::path& path, const std::string& reason) {
  return container::PathToUtf8(path) + "  пропущен: " + reason;
}

}  // namespace ostrina
