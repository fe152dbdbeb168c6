// A folder that one run of a program keeps to itself, for files it stages
// while it lives: made with a fresh name, readable by its owner only, locked
// while the run lives and marked once it is set up, so that a folder left by
// a run that was killed can be told from one in use and removed. Files in it
// are opened by name relative to the folder and never through a link.
//
// POSIX: the lock is flock() on the folder itself, the marker a file made
// after the lock. Windows: the marker, held open without sharing, is the
// lock; a folder whose marker can be deleted belongs to a run that ended.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"

namespace cfb::os {

class PrivateFolder {
 public:
  // Makes parent/<prefix>XXXXXX (six random letters and digits), readable
  // by its owner only, and names it in *made. STG_E_FILEALREADYEXISTS when
  // no free name is found.
  static HRESULT Make(const std::filesystem::path& parent, std::string_view prefix,
                      std::filesystem::path* made);
  // Takes the lock of a folder that Make gave (on Windows by creating the
  // marker). The folder stays as it is on failure.
  static HRESULT Lock(const std::filesystem::path& folder, std::string_view marker,
                      PrivateFolder* out);
  // Removes an empty folder (one whose lock failed); anything in it keeps it.
  static void RemoveEmpty(const std::filesystem::path& folder);
  // Removes from parent the folders named <prefix>XXXXXX that runs left
  // behind: on POSIX only real folders (no link) of this user, readable by
  // their owner only, whose lock nobody holds; with them go the files named
  // and the marker when the marker is a regular file there, else the folder
  // goes only when empty. On Windows a folder (no reparse point) whose marker
  // is absent or can be deleted.
  static void RemoveStale(const std::filesystem::path& parent, std::string_view prefix,
                          std::string_view marker, std::initializer_list<std::string_view> files);

  PrivateFolder() = default;
  PrivateFolder(PrivateFolder&&) noexcept = default;
  PrivateFolder& operator=(PrivateFolder&&) noexcept = default;
  // Releases the lock; removes nothing.
  ~PrivateFolder() = default;

  const std::filesystem::path& path() const { return path_; }
  // Creates the marker, once the folder is locked: a folder without it is
  // still being set up by a live run, or was left empty by a killed one. (On
  // Windows the lock made it.)
  HRESULT Mark() const;
  // A new file of the folder, for reading and writing by its owner only.
  HRESULT CreateFile(std::string_view name, File* out) const;
  // An existing file of the folder, for reading.
  HRESULT OpenFile(std::string_view name, File* out) const;
  // Removes the files named and the marker, then the folder (which anything
  // else in it keeps), and releases the lock.
  void Remove(std::initializer_list<std::string_view> files);

 private:
  std::filesystem::path path_;
  std::string marker_;
  File lock_;  // POSIX: the folder, locked; Windows: the marker
};

}  // namespace cfb::os
