// The operating-system layer on Windows: wide-character file calls and
// share locks as byte-range locks (LockFileEx). The replacement of files is
// the durable-replace engine's (durable_win.cpp).
#include "container/cfb/os_win.h"

#include <algorithm>
#include <string>

#include "container/cfb/fault.h"
#include "container/cfb/os.h"

namespace cfb::os {
namespace {

constexpr HRESULT kSucceeded = S_OK;  // for the injected write failure

}  // namespace
}  // namespace cfb::os

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#undef ReplaceFile  // this layer's own ReplaceFile, not the macro for ReplaceFileW

namespace cfb::os {
namespace {

// Share modes as the platform's structured storage keeps them among its
// opens of one file, so that this library and other programs (1C:Enterprise
// among them) see each other's: in the range-lock sector at the end of the
// 2 GB a compound file can address (the writer never allocates it), an open
// holds one byte exclusively in the range of each thing it does or denies:
// reading, writing, denying reading, denying writing. A new open is refused
// with a share violation when a range it needs is denied, and with a lock
// violation when it would deny what an open holds. (The offsets are those
// the platform's ole32 is seen to lock.)
constexpr DWORD kSlots = 20;
constexpr DWORD kReadRange = 0x7FFFFF93;
constexpr DWORD kWriteRange = kReadRange + kSlots;
constexpr DWORD kDenyReadRange = kWriteRange + kSlots;
constexpr DWORD kDenyWriteRange = kDenyReadRange + kSlots;
// Held while an open checks the ranges and takes its bytes, so that two
// opens of this library racing each other cannot both pass the check.
constexpr DWORD kOpenGate = 0x7FFFFFF0;

// Every handle of this layer lets others delete and rename the file: the
// commit of another open replaces it by a rename, which Windows refuses
// while a handle without FILE_SHARE_DELETE is open on it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A read or write at a file offset, on a handle opened for plain (not
// overlapped) use: the call still waits for its end.
OVERLAPPED At(uint64_t position) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

// One call moves at most 1 GB.
DWORD Chunk(size_t left) { return static_cast<DWORD>(std::min<size_t>(left, 1u << 30)); }

}  // namespace

namespace win {

void* HandleOf(const File& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.fd())); }

// Wraps a handle into a C runtime descriptor, which File owns and closes.
File Adopt(void* handle, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return File();
  }
  return File(fd);
}

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

// The system's own words for an error code, in UTF-8.
std::string ErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(error);
  return Utf8(text);
}

HRESULT FromError(unsigned long error, HRESULT otherwise) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kFileNotFound;
    case ERROR_ACCESS_DENIED:
      return kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kShareViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kMediumFull;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    default:
      return otherwise;
  }
}

HRESULT LastError(HRESULT otherwise, const std::string& what) {
  const DWORD error = GetLastError();
  return Fault(FromError(error, otherwise),
               what.empty() ? ErrorText(error) : what + ": " + ErrorText(error));
}

// The path as the wide-character API takes it. A long path gets the prefix
// \\?\ (\\?\UNC\ for \\server\share), which lifts the limit of 260
// characters and needs a full path with backslashes only.
std::wstring Native(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  if (text.size() < MAX_PATH - 12 || text.starts_with(L"\\\\?\\")) return text;
  std::error_code error;
  std::wstring full = std::filesystem::absolute(path, error).wstring();
  if (error) return text;
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace win

using win::Adopt;
using win::ErrorText;
using win::FromError;
using win::HandleOf;
using win::LastError;
using win::Native;

// The file a rewrite replaces: the file path leads to, which for a symbolic
// link is its target, so that the link stays and the target keeps its
// folder. (Under Wine a link to a file shows no reparse-point attribute, so
// every path is resolved.) Path itself when it leads to no file.
std::filesystem::path ReplacedFile(const std::filesystem::path& path) {
  const HANDLE handle =
      CreateFileW(Native(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::wstring target(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
  CloseHandle(handle);
  if (length == 0 || length >= target.size()) return path;
  target.resize(length);
  return std::filesystem::path(target);
}

namespace {

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

bool Lock(HANDLE handle, DWORD offset, DWORD length, bool wait = false) {
  OVERLAPPED at = At(offset);
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(handle, flags, 0, length, 0, &at) != 0;
}

void Unlock(HANDLE handle, DWORD offset, DWORD length) {
  OVERLAPPED at = At(offset);
  UnlockFileEx(handle, 0, length, 0, &at);
}

// Whether any open holds a byte of the range.
bool Held(HANDLE handle, DWORD range) {
  if (!Lock(handle, range, kSlots)) return true;
  Unlock(handle, range, kSlots);
  return false;
}

// Takes the first free byte of the range.
bool TakeSlot(HANDLE handle, DWORD range) {
  for (DWORD slot = range; slot < range + kSlots; ++slot) {
    if (Lock(handle, slot, 1)) return true;
  }
  return false;
}

// The file's identity from an open handle: the volume and the file index
// name the file, its size and last write time tell it unchanged.
FileIdentity IdentityOfHandle(HANDLE handle, bool* known) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info;
  *known = GetFileInformationByHandle(handle, &info) != 0;
  if (!*known) return identity;
  identity.exists = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // 100-nanosecond units.
  identity.modified_ns = static_cast<int64_t>(
      ((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime) *
      100);
  return identity;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    memory_ = std::move(other.memory_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) _close(fd_);
}

HRESULT OpenForReading(const std::filesystem::path& path, File* out) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fault(kFileNotFound, "not a regular file");
  }
  const HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError(kReadFault);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Fault(kFileNotFound, "not a regular file");
  }
  *out = Adopt(handle, _O_RDONLY | _O_BINARY);
  return out->IsOpen() ? kOk : Fault(kTooManyOpenFiles, "no file descriptor left");
}

HRESULT FileSize(const File& file, uint64_t* size) {
  if (file.memory()) {
    *size = file.memory()->size();
    return kOk;
  }
  LARGE_INTEGER value;
  if (!GetFileSizeEx(HandleOf(file), &value)) return kReadFault;
  *size = static_cast<uint64_t>(value.QuadPart);
  return kOk;
}

HRESULT ReadAt(const File& file, uint64_t offset, void* buffer, size_t count, size_t* got) {
  if (file.memory()) return MemoryReadAt(*file.memory(), offset, buffer, count, got);
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), bytes + done, Chunk(count - done), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError(kReadFault);
    }
    if (n == 0) break;
    done += n;
  }
  *got = done;
  return kOk;
}

HRESULT WriteAt(const File& file, uint64_t offset, const void* buffer, size_t count) {
  if (file.memory()) return MemoryWriteAt(*file.memory(), offset, buffer, count);
  if (const HRESULT injected = InjectedWriteFailure(); injected != kSucceeded) {
    return Fault(injected, "write failure injected by a test");
  }
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    if (!WriteFile(HandleOf(file), bytes + done, Chunk(count - done), &n, &at)) {
      return LastError(kWriteFault);
    }
    done += n;
  }
  return kOk;
}

HRESULT CheckWritable(const std::filesystem::path& path) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kFileNotFound;
  if (attributes & FILE_ATTRIBUTE_READONLY) return Fault(kAccessDenied, "the file is read-only");
  // Asking for write access tells what the file's security allows; the
  // handle writes nothing.
  const HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      return Fault(kAccessDenied, "no write permission");
    }
    return LastError(kAccessDenied);
  }
  CloseHandle(handle);
  return kOk;
}

HRESULT CheckFolderWritable(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(Native(FolderOf(ReplacedFile(path))).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fault(kPathNotFound, "the folder does not exist");
  }
  // Whether a file can be created there shows when the temporary is made:
  // probing it now would change the folder of a file that is only read.
  return kOk;
}

HRESULT IdentityOf(const File& file, FileIdentity* out) {
  bool known = false;
  if (!file.memory()) *out = IdentityOfHandle(HandleOf(file), &known);
  return known ? kOk : Fault(kReadFault, "cannot look up the open file");
}

HRESULT IdentityAt(const std::filesystem::path& path, FileIdentity* out) {
  const HANDLE handle =
      CreateFileW(Native(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      *out = FileIdentity();
      return kOk;
    }
    return LastError(kReadFault, "cannot look up " + path.string());
  }
  bool known = false;
  *out = IdentityOfHandle(handle, &known);
  CloseHandle(handle);
  return known ? kOk : LastError(kReadFault, "cannot look up " + path.string());
}

namespace win {

bool SameContent(const File& ours, const std::filesystem::path& path) {
  File theirs;
  uint64_t a = 0, b = 0;
  if (Failed(OpenForReading(path, &theirs)) || Failed(FileSize(ours, &a)) ||
      Failed(FileSize(theirs, &b)) || a != b) {
    return false;
  }
  return SameBytes(ours, theirs, a);
}

}  // namespace win

HRESULT ShareLock::Acquire(const std::filesystem::path& path, Access access, Share share) {
  Release();
  const bool writes = access == Access::kReadWrite;
  const bool deny_read = share == Share::kDenyAll;
  const bool deny_write = share != Share::kDenyNone;
  // The handle shares everything, as the platform's do: the range locks
  // decide.
  const DWORD desired = writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle = CreateFileW(Native(path).c_str(), desired, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return Fault(kShareViolation, "the file is open in another program or window");
    }
    SetLastError(error);
    return LastError(writes ? kAccessDenied : kReadFault);
  }
  File file = Adopt(handle, writes ? _O_RDWR | _O_BINARY : _O_RDONLY | _O_BINARY);
  if (!file.IsOpen()) return Fault(kTooManyOpenFiles, "no file descriptor left");
  if (!Lock(handle, kOpenGate, 1, /*wait=*/true)) return LastError(kShareViolation);
  HRESULT hr = kOk;
  if (Held(handle, kDenyReadRange) || (writes && Held(handle, kDenyWriteRange))) {
    hr = kShareViolation;
  } else if ((deny_read && Held(handle, kReadRange)) || (deny_write && Held(handle, kWriteRange))) {
    hr = kLockViolation;
  } else if (!TakeSlot(handle, kReadRange) || (writes && !TakeSlot(handle, kWriteRange)) ||
             (deny_read && !TakeSlot(handle, kDenyReadRange)) ||
             (deny_write && !TakeSlot(handle, kDenyWriteRange))) {
    hr = kLockViolation;  // every slot taken: as many opens as the platform allows
  }
  Unlock(handle, kOpenGate, 1);
  // Closing the handle gives back the bytes taken.
  if (Failed(hr)) return Fault(hr, "the file is open in another program or window");
  file_ = std::move(file);
  return kOk;
}

namespace {

// Whether the file opens with the access asked; a sharing violation is no
// want of rights.
bool MayOpen(const std::wstring& native, DWORD access) {
  const HANDLE handle =
      CreateFileW(native.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return true;
}

// The facts of an open handle; the number of names is 1 when unknown.
FileFacts Facts(HANDLE handle) {
  FileFacts facts;
  facts.regular = GetFileType(handle) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    facts.links = info.nNumberOfLinks;
    facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  return facts;
}

}  // namespace

HRESULT Inspect(const std::filesystem::path& path, FileFacts* out) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError(kAccessDenied);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *out = FileFacts();
    return kOk;
  }
  // Opened without access, which follows a link and takes no share mode.
  const HANDLE handle =
      CreateFileW(native.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError(kAccessDenied);
  *out = Facts(handle);
  CloseHandle(handle);
  return kOk;
}

HRESULT Inspect(const File& file, FileFacts* out) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(file), &size)) return LastError(kReadFault);
  *out = Facts(HandleOf(file));
  out->size = static_cast<uint64_t>(size.QuadPart);
  return kOk;
}

Denial WhyDenied(const std::filesystem::path& path) {
  const std::wstring native = Native(path);
  if (!MayOpen(native, GENERIC_READ)) return Denial::kUnreadable;
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return Denial::kReadOnly;
  }
  if (!MayOpen(native, GENERIC_WRITE)) return Denial::kFileNotWritable;
  // The folder's rights show only when a file is created in it, which the
  // rewrite's own error then tells.
  return Denial::kNone;
}

bool IsFolderLink(const std::filesystem::directory_entry& entry) {
  const DWORD attributes = GetFileAttributesW(Native(entry.path()).c_str());
  constexpr DWORD kLinkedFolder = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkedFolder) == kLinkedFolder;
}

}  // namespace cfb::os
