// The durable-replace engine on Windows. The replacement itself is
// os::ReplaceFile (os_win.cpp: a temporary flushed with FlushFileBuffers,
// then ReplaceFileW, which keeps the security descriptor and attributes, or
// a move that writes through); the folder needs no flush of its own there.
#include <string>

#include "container/cfb/durable.h"
#include "container/cfb/fault.h"
#include "container/cfb/os_win.h"
#include "container/cfb/temporary_file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

namespace cfb::durable {

HRESULT Resolve(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                Target* out) {
  Target target;
  target.path = links == Links::kFollow ? os::ReplacedFile(name) : name;
  const DWORD attributes = GetFileAttributesW(os::win::Native(target.path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Fault(os::kAccessDenied, "a folder has that name");
    }
    target.existing = true;
  }
  if (expected) {
    target.expected = *expected;
  } else if (const HRESULT hr = os::IdentityAt(target.path, &target.expected); Failed(hr)) {
    return hr;
  }
  *out = std::move(target);
  return os::kOk;
}

// MoveFileExW and ReplaceFileW write the folder's entry through.
HRESULT FlushFolder(const std::filesystem::path&) { return os::kOk; }

void FlushFolders(const std::set<std::filesystem::path>&) {}

void RemoveStale(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!IsTemporaryName(it->path().filename().string())) continue;
    // A live writer holds its temporary open without sharing: that delete
    // fails, and only what an ended run left goes.
    DeleteFileW(os::win::Native(it->path()).c_str());
  }
}

// The C runtime's descriptors, which File wraps: 8,192 at most.
size_t OpenFileBudget() { return 1024; }

HRESULT Replace(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                const std::function<HRESULT(File&)>& fill, bool flush, FileIdentity* landed) {
  // ReplaceFile follows a link to its file; the name itself is what
  // kReplaceName replaces.
  Target target;
  if (const HRESULT hr = Resolve(name, links, expected, &target); Failed(hr)) return hr;
  return os::ReplaceFile(target.path, target.expected, fill, flush, landed);
}

}  // namespace cfb::durable

namespace cfb::os {}  // namespace cfb::os
