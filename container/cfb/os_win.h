// What the Windows files of the operating-system layer share: the one table
// from Win32 errors to statuses, the system's words for an error, and paths
// and handles as the wide-character calls take them. Declared without
// <windows.h>, whose macros would rename the statuses, and included before
// it (DWORD is unsigned long, HANDLE void*).
#pragma once

#include <filesystem>
#include <string>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"

namespace cfb::os {

// The statuses of the Windows files, named here because <windows.h> turns
// the platform's names into macros of its own.
inline constexpr HRESULT kOk = S_OK;
inline constexpr HRESULT kFileNotFound = STG_E_FILENOTFOUND;
inline constexpr HRESULT kFileExists = STG_E_FILEALREADYEXISTS;
inline constexpr HRESULT kPathNotFound = STG_E_PATHNOTFOUND;
inline constexpr HRESULT kAccessDenied = STG_E_ACCESSDENIED;
inline constexpr HRESULT kTooManyOpenFiles = STG_E_TOOMANYOPENFILES;
inline constexpr HRESULT kMediumFull = STG_E_MEDIUMFULL;
inline constexpr HRESULT kShareViolation = STG_E_SHAREVIOLATION;
inline constexpr HRESULT kLockViolation = STG_E_LOCKVIOLATION;
inline constexpr HRESULT kReadFault = STG_E_READFAULT;
inline constexpr HRESULT kWriteFault = STG_E_WRITEFAULT;
inline constexpr HRESULT kWriteProtected = STG_E_DISKISWRITEPROTECTED;
inline constexpr HRESULT kNotCurrent = STG_E_NOTCURRENT;
inline constexpr HRESULT kCantSave = STG_E_CANTSAVE;

}  // namespace cfb::os

namespace cfb::os::win {

// The status of a failed call's Win32 error (ERROR_FILE_NOT_FOUND:
// STG_E_FILENOTFOUND, ERROR_ACCESS_DENIED: STG_E_ACCESSDENIED, ...), else
// otherwise.
HRESULT FromError(unsigned long error, HRESULT otherwise);
// The system's own words for an error, in UTF-8.
std::string ErrorText(unsigned long error);
// GetLastError() as a status with its words, after what when given.
HRESULT LastError(HRESULT otherwise, const std::string& what = "");
// The path as the wide-character calls take it, with the prefix \\?\ when it
// is long.
std::wstring Native(const std::filesystem::path& path);
// A handle wrapped into a C runtime descriptor that File owns (closed when
// that fails), and back.
File Adopt(void* handle, int flags);
void* HandleOf(const File& file);
// Whether the file at path holds exactly the bytes of the open file ours.
bool SameContent(const File& ours, const std::filesystem::path& path);

}  // namespace cfb::os::win
