// A folder that unpack writes into, reached a name at a time from the folder
// the user named and never through a symbolic link (on Windows, any reparse
// point): whatever links are planted inside, no write, read or removal lands
// outside it. Paths inside are UTF-8 names joined by '/'. A file is written
// whole into a locked temporary beside its name and renamed over it, so that
// an existing file is replaced as a name, never written through (a hard link
// to a file elsewhere keeps that file's bytes); a link at the name of a file
// or on the way to it is refused, naming it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ertkit {

class ContainedFolder {
 public:
  enum class Kind { kMissing, kFolder, kFile, kLink, kOther };

  // Opens dir, made first when missing. dir itself may be a link: the user
  // named it. Raises container::Error when it is no folder.
  explicit ContainedFolder(const std::filesystem::path& dir);
  ~ContainedFolder();
  ContainedFolder(const ContainedFolder&) = delete;
  ContainedFolder& operator=(const ContainedFolder&) = delete;

  // The entry at path, no link followed (kMissing also when a folder on the
  // way is missing). Every method raises container::Error naming the entry
  // when a folder on the way is a link or no folder.
  Kind Look(std::string_view path) const;
  bool IsEmpty() const;
  // Raises container::Error, naming the entry and why, when a folder (or a
  // file) could not be made at path: something that is not one stands
  // there, or a link does, or stands on the way.
  void CheckWritable(std::string_view path, bool folder) const;
  // The bytes of the regular file at path; nullopt when there is none.
  std::optional<std::string> ReadFile(std::string_view path) const;

  // Makes the folder and those on the way that are missing.
  void MakeFolder(std::string_view path);
  // Replaces or makes the file whole (its folders made as needed). The first
  // write into a folder removes the temporaries killed runs left there.
  void WriteFile(std::string_view path, std::string_view bytes);
  // A regular file only; anything else stays.
  void RemoveFile(std::string_view path);
  // Only when the folder is empty.
  void RemoveFolderIfEmpty(std::string_view path);

  // The path as the user sees it in messages: the folder given, then path.
  std::string Shown(std::string_view path) const;

 private:
  struct Handle;  // the open folder (POSIX) or its path (Windows)
  std::filesystem::path dir_;
  std::unique_ptr<Handle> handle_;
  std::set<std::string> cleaned_;  // folders whose stale temporaries are gone
};

// The names of a path inside the folder; raises container::Error for an
// empty name, "." or "..".
std::vector<std::string> SplitContainedPath(std::string_view path);

}  // namespace ertkit
