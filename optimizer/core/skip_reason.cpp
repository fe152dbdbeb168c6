/*
 * Turns status codes and system errors into a skip code paired with a Russian explanation.
 * Failures to open or commit go through TableReason, which tries the shared reason table first,
 * then asks the file system about an access refusal, and last falls back on the caller's words.
 * The other builders pick code and words themselves. Where an HRESULT is at hand its status is
 * appended in brackets, except for a missing dialog stream.
 */
#include "optimizer/core/skip_reason.h"

#include <optional>

#include "container/cfb/os.h"
#include "container/failure_reason.h"
#include "container/utf8_path.h"

namespace ostrina {
namespace {

// The status in brackets, and what exactly failed where the reason table
// has no words for it, so that a reader can look the failure up.
std::string WithStatus(const std::string& text, cfb::HRESULT hr,
                       const container::FailureReason& reason = {}) {
  return text + " (" + container::StatusTail(hr, reason) + ")";
}

// For words chosen in this file rather than by the reason table: the status tail is built with an
// empty FailureReason.
SkipReason Reason(SkipCode code, const std::string& text, cfb::HRESULT hr) {
  return {code, WithStatus(text, hr)};
}

// Maps the table's cause to the code that programs read. Several causes may share one code: a
// missing file and a missing folder both give kNotFound. There is no default label, so a compiler
// that warns about unhandled enumerators can point out a new cause; until it is mapped it gets the
// caller's code.
SkipCode CodeOf(container::Cause cause, SkipCode otherwise) {
  using container::Cause;
  switch (cause) {
    case Cause::kFileNotFound:
    case Cause::kFolderMissing:
      return SkipCode::kNotFound;
    case Cause::kNotRegularFile:
    case Cause::kFolderInTheWay:
      return SkipCode::kNotRegularFile;
    case Cause::kUnreadable:
      return SkipCode::kUnreadable;
    case Cause::kReadOnly:
      return SkipCode::kReadOnly;
    case Cause::kFileNotWritable:
      return SkipCode::kNoWritePermission;
    case Cause::kFolderNotWritable:
      return SkipCode::kFolderNotWritable;
    case Cause::kOwnerNotKept:
      return SkipCode::kOwnerNotKept;
    case Cause::kPermissionsNotKept:
      return SkipCode::kPermissionsNotKept;
    case Cause::kChangedMeanwhile:
      return SkipCode::kChangedMeanwhile;
    case Cause::kTooManyOpenFiles:
      return SkipCode::kTooManyOpenFiles;
    case Cause::kHardLinks:
      return SkipCode::kHardLinks;
    case Cause::kInUse:
      return SkipCode::kInUse;
    case Cause::kNotCompoundFile:
      return SkipCode::kNotCompoundFile;
    case Cause::kDamaged:
      return SkipCode::kDamaged;
    case Cause::kDiskFull:
      return SkipCode::kDiskFull;
    case Cause::kOther:
      break;
  }
  return otherwise;
}

// An access refusal whose detail names no cause: what the file system
// says of the file now.
std::optional<SkipReason> DenialReason(const std::filesystem::path& path, cfb::HRESULT hr) {
  // Asked after the failure, so the answer describes the file at this moment, not at the moment of
  // the refusal. When nothing is found to forbid access, the result is empty and the caller
  // supplies its own words.
  switch (cfb::os::WhyDenied(path)) {
    case cfb::os::Denial::kUnreadable:
      return Reason(SkipCode::kUnreadable, "нет доступа на чтение", hr);
    case cfb::os::Denial::kReadOnly:
      return Reason(SkipCode::kReadOnly, "файл только для чтения", hr);
    case cfb::os::Denial::kFileNotWritable:
      return Reason(SkipCode::kNoWritePermission, "нет прав на запись файла", hr);
    case cfb::os::Denial::kFolderNotWritable:
      // A bare name such as "a.ert" has an empty parent path; "." is shown instead, so the message
      // still names a folder.
      return Reason(
          SkipCode::kFolderNotWritable,
          "нет прав на создание файлов в папке " +
              container::PathToUtf8(path.parent_path().empty() ? "." : path.parent_path()),
          hr);
    case cfb::os::Denial::kNone:
      break;
  }
  return std::nullopt;
}

// The reason table's words; for a cause it does not tell, the file
// system's account of a refusal, else otherwise's words.
SkipReason TableReason(const std::filesystem::path& path, cfb::HRESULT hr, SkipCode otherwise,
                       const std::string& otherwise_words) {
  const container::FailureReason reason = container::ReasonOf(hr, path);
  if (reason.cause == container::Cause::kOther) {
    // Only an access refusal is worth a look at the file's permissions. If that look explains
    // nothing, the refusal is still reported as missing write access, not with the caller's
    // fallback, which would speak of a damaged file or a failed write.
    if (hr == cfb::STG_E_ACCESSDENIED) {
      if (std::optional<SkipReason> denial = DenialReason(path, hr)) return *denial;
      return Reason(SkipCode::kNoWritePermission, "нет доступа на запись", hr);
    }
    return Reason(otherwise, otherwise_words, hr);
  }
  // Here the cause is known, so the table's words are used, and the reason goes along to
  // StatusTail for the bracketed part.
  return {CodeOf(reason.cause, otherwise), WithStatus(reason.words, hr, reason)};
}

}  // namespace

const char* SkipCodeName(SkipCode code) {
  // The names are read by programs, so changing one breaks its readers. A new SkipCode needs its
  // own case here, or it comes out as "unknown".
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
    case SkipCode::kOwnerNotKept:
      return "owner-not-kept";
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
  return TableReason(path, hr, SkipCode::kDamaged, "не удалось открыть как составной файл");
}

SkipReason DialogStreamReason(cfb::HRESULT hr, bool reading) {
  // With reading false the stream failed to open, and not found then means that the root lacks it:
  // an ordinary answer, given without a status. The same status during a read falls through to the
  // unreadable case, since the stream had already been opened.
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
  // These two statuses are taken before the table because at commit they concern an element that
  // cannot be written back. The table could otherwise report the second as a damaged file, though
  // the file had been opened. Everything else goes the common way, with kWriteFailed as the
  // fallback.
  switch (hr.code()) {
    case cfb::STG_E_INVALIDNAME:
      return Reason(SkipCode::kNotWritableExactly,
                    "имя элемента нельзя записать обратно без изменения", hr);
    case cfb::STG_E_DOCFILECORRUPT:
      return Reason(SkipCode::kNotWritableExactly,
                    "повреждённый элемент нельзя записать обратно без потерь", hr);
    default:
      return TableReason(path, hr, SkipCode::kWriteFailed, "не удалось записать файл");
  }
}

SkipReason NotFoundReason() { return {SkipCode::kNotFound, "файл не найден"}; }

SkipReason NotRegularFileReason() {
  return {SkipCode::kNotRegularFile, "не обычный файл (канал, устройство или сокет)"};
}

SkipReason NoAccessReason(cfb::HRESULT hr) {
  return Reason(SkipCode::kNoAccess, "нет доступа к файлу", hr);
}

SkipReason HardLinksReason(uint64_t links) {
  // The count is shown because replacing the file gives this name new content while the other
  // names keep the old: with 3 links, 2 would still lead to the former file.
  return {SkipCode::kHardLinks, "у файла несколько жёстких ссылок (" + std::to_string(links) +
                                    "): замена файла разделила бы их"};
}

SkipReason ChangedMeanwhileReason() {
  return {SkipCode::kChangedMeanwhile, "изменён другой программой во время работы"};
}

SkipReason SizeUnknownReason(cfb::HRESULT hr) {
  // The status message goes into the sentence itself, and Reason then adds the bracketed status
  // after it.
  return Reason(SkipCode::kSizeUnknown, "не удалось измерить размер: " + cfb::StatusMessage(hr),
                hr);
}

std::string FolderErrorWords(const std::error_code& error) {
  std::string why;
  // Comparing with std::errc matches by meaning, so a platform's own error codes count too where
  // their category maps them to these conditions. Refusals come in two forms, and both get the
  // same words.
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

// The folder's error stays inside the text; the code is kFolderUnlisted whatever the cause.
SkipReason FolderUnlistedReason(const std::error_code& error) {
  return {SkipCode::kFolderUnlisted,
          "не удалось прочитать папку (" + FolderErrorWords(error) + ")"};
}

SkipReason PathTooLongReason() {
  return {SkipCode::kPathTooLong, "путь длиннее допустимого системой"};
}

// Also used for folders that could not be listed, so path need not name a file. Two spaces set the
// path off from the words.
std::string SkipLogLine(const std::filesystem::path& path, const std::string& reason) {
  return container::PathToUtf8(path) + "  пропущен: " + reason;
}

}  // namespace ostrina
