// Why a listed file was left as it was: a code for programs (ertkit's
// machine-readable output) and the Russian text of its log line
// "<path>  пропущен: <reason>".
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "container/cfb/cfb.h"

namespace ostrina {

enum class SkipCode {
  kNotFound,            // the path no longer names a file
  kNotRegularFile,      // a pipe, a device, a socket
  kNoAccess,            // its kind cannot even be looked up
  kUnreadable,          // no read permission
  kReadOnly,            // the file carries no write permission bit
  kNoWritePermission,   // write bits set, but not for this user
  kFolderNotWritable,   // the file could not be replaced in its folder
  kHardLinks,           // more than one hard link: a rename would split them
  kOwnerNotKept,        // the rewrite could not keep the file's owner and group
  kInUse,               // held open by another program
  kNotCompoundFile,     // no compound-file header
  kDamaged,             // a compound file the platform would not open
  kNoDialogStream,      // the root has no "Dialog Stream"
  kDialogUnreadable,    // "Dialog Stream" cannot be read in full
  kMetaDataNotCreated,  // "Main MetaData Stream" could not be created again
  kNotWritableExactly,  // an element could not be written back as it is
  kDiskFull,            // no space left for the rewritten file
  kWriteFailed,         // the rewrite failed otherwise
  kSizeUnknown,         // the size could not be measured
  kNotBackedUp,         // its original could not be kept (ertkit optimize --backup)
  kFolderUnlisted,      // a folder of the tree whose entries could not be listed
  kPathTooLong,         // the path is longer than the system takes
  kChangedMeanwhile,    // another program saved or changed it during the run: its version stays
  kPermissionsNotKept,  // its owner, group, mode, ACL or an extended attribute could not be kept
  kTooManyOpenFiles,    // the run had no file descriptor left for it: the file is as it was
};

// A short stable code ("read-only", "disk-full"), for programs.
const char* SkipCodeName(SkipCode code);

struct SkipReason {
  SkipCode code;
  std::string text;  // Russian
};

// The file could not be opened as a compound file for reading and writing;
// path lets an access failure be told apart (unreadable, read-only, no
// write permission, folder not writable).
SkipReason OpenFailureReason(const std::filesystem::path& path, cfb::HRESULT hr);
// The root's "Dialog Stream" is missing, or cannot be opened or read.
SkipReason DialogStreamReason(cfb::HRESULT hr, bool reading);
// "Main MetaData Stream" could not be created again after its removal.
SkipReason MetadataStreamReason(cfb::HRESULT hr);
// The commit that writes the new file failed: the file is as it was.
SkipReason CommitFailureReason(const std::filesystem::path& path, cfb::HRESULT hr);
// The path is missing or names no regular file (a pipe, a device, a socket).
SkipReason NotFoundReason();
SkipReason NotRegularFileReason();
// The file's kind cannot be looked up (hr says why).
SkipReason NoAccessReason(cfb::HRESULT hr);
SkipReason HardLinksReason(uint64_t links);
SkipReason SizeUnknownReason(cfb::HRESULT hr);
// A folder could not be listed (error: the system's reason), so what it
// holds was not searched.
SkipReason FolderUnlistedReason(const std::error_code& error);
// Why a folder could not be listed, in Russian words ("нет доступа").
std::string FolderErrorWords(const std::error_code& error);
// The file's path is longer than the system takes (ENAMETOOLONG).
SkipReason PathTooLongReason();
// Another program put a file of its own under the name, or changed the
// file, after the run read it.
SkipReason ChangedMeanwhileReason();

// "<path>  пропущен: <reason>".
std::string SkipLogLine(const std::filesystem::path& path, const std::string& reason);

}  // namespace ostrina
