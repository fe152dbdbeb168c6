// Why a storage or file call failed, in the Russian words the user reads.
// One table serves the error boxes of both windows, ertkit's messages and
// the optimizer's skip lines, so the same failure reads the same everywhere.
// A row names a status and, where the library's detail tells a more exact
// cause than the status, the start of that detail (its kind); the first row
// that matches wins, so a kind's row stands before its bare status's.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"

namespace container {

// The causes that callers tell apart (the optimizer's skip codes).
enum class Cause {
  kOther,               // the status's own words
  kFileNotFound,        // no file has that name
  kNotRegularFile,      // a pipe, a device, a socket
  kFolderInTheWay,      // a folder has the file's name
  kUnreadable,          // the file cannot be read
  kReadOnly,            // the file carries no write permission bit
  kFileNotWritable,     // write bits set, but not for this user
  kFolderNotWritable,   // no file can be created in the file's folder
  kFolderMissing,       // the file's folder does not exist
  kOwnerNotKept,        // the new file could not be given the old one's owner and group
  kPermissionsNotKept,  // nor its mode, ACL or an extended attribute
  kChangedMeanwhile,    // another program saved or changed the file after it was read
  kTooManyOpenFiles,    // the process has no file descriptor left: no fault of the file's
  kHardLinks,           // several hard links, which replacing the file would split
  kInUse,               // held open by another program
  kNotCompoundFile,     // no compound-file header
  kDamaged,             // a damaged compound file
  kDiskFull,            // no room left for the file
};

struct FailureReason {
  Cause cause = Cause::kOther;
  std::string words;         // Russian, without a final full stop
  bool detail_said = false;  // a row for the detail's kind gave the words
};

struct ReasonRow {
  cfb::StatusCode status;
  std::string_view detail_kind;  // "" for any detail
  Cause cause;
  // Russian; "{folder}" stands for the folder of the file the call was about.
  std::string_view words;
};

// Every row, in the order they are tried (for tests over the rows).
std::span<const ReasonRow> ReasonRows();

// file: the file the call was about, for the words that name its folder.
FailureReason ReasonOf(const cfb::HRESULT& hr, const std::filesystem::path& file);

// "STG_E_ACCESSDENIED 0x80030005"; for a damaged file or a name that cannot
// be written, with the library's account of where after a colon.
std::string StatusTail(const cfb::HRESULT& hr, const FailureReason& reason);

}  // namespace container
