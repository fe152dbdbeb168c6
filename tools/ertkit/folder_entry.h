// The entries of a folder that pack reads, taken as they are: a symbolic
// link (on Windows any reparse point) is never followed, and a FIFO or a
// device is never opened, so nothing outside the folder is read and no read
// waits.
#pragma once

#include <filesystem>
#include <string>

namespace ertkit {

enum class EntryKind { kFile, kFolder, kLink, kFifo, kDevice, kSocket, kOther };

// What the entry at path is, a link not followed; kOther when it cannot be
// looked up.
EntryKind KindOfEntry(const std::filesystem::path& path);

// Why an entry of a kind other than kFile and kFolder is not packed.
std::string WhyNotPacked(EntryKind kind);

// The bytes of the regular file at path, opened without following a link and
// without waiting; raises container::Error naming the file and the cause.
std::string ReadFolderFile(const std::filesystem::path& path);

// The system's side of ReadFolderFile: "" or why the file cannot be read.
std::string ReadRegularFile(const std::filesystem::path& path, std::string* bytes);

}  // namespace ertkit
