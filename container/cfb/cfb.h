// Compound File Binary Format (OLE2 structured storage), with the operations,
// modes and status codes of the Windows structured storage API, so that code
// written against IStorage / IStream reads the same here.
//
// Handles are shared pointers: dropping the last reference releases the
// element, as IUnknown::Release does. A root opened or created for writing
// writes the file at Commit (transacted and direct) and, in direct mode, also
// when the root is released with changes not yet written. Every write of the
// file goes to a temporary file in the same folder, is flushed and renamed
// over the original.
//
// This header and the few beside it that cmake/check_public_includes.cmake
// lists are the library's public face; code outside the library includes
// no other header of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace cfb {

// Status codes: the platform's names and values.
enum StatusCode : uint32_t {
  S_OK = 0,
  S_FALSE = 1,
  E_NOTIMPL = 0x80004001,
  E_OUTOFMEMORY = 0x8007000E,
  E_INVALIDARG = 0x80070057,
  STG_E_INVALIDFUNCTION = 0x80030001,
  STG_E_FILENOTFOUND = 0x80030002,
  STG_E_PATHNOTFOUND = 0x80030003,
  STG_E_TOOMANYOPENFILES = 0x80030004,
  STG_E_ACCESSDENIED = 0x80030005,
  STG_E_INVALIDHANDLE = 0x80030006,
  STG_E_INSUFFICIENTMEMORY = 0x80030008,
  STG_E_INVALIDPOINTER = 0x80030009,
  STG_E_NOMOREFILES = 0x80030012,
  STG_E_DISKISWRITEPROTECTED = 0x80030013,
  STG_E_SEEKERROR = 0x80030019,
  STG_E_WRITEFAULT = 0x8003001D,
  STG_E_READFAULT = 0x8003001E,
  STG_E_SHAREVIOLATION = 0x80030020,
  STG_E_LOCKVIOLATION = 0x80030021,
  STG_E_FILEALREADYEXISTS = 0x80030050,
  STG_E_INVALIDPARAMETER = 0x80030057,
  STG_E_MEDIUMFULL = 0x80030070,
  STG_E_ABNORMALAPIEXIT = 0x800300FA,
  STG_E_INVALIDHEADER = 0x800300FB,
  STG_E_INVALIDNAME = 0x800300FC,
  STG_E_UNKNOWN = 0x800300FD,
  STG_E_UNIMPLEMENTEDFUNCTION = 0x800300FE,
  STG_E_INVALIDFLAG = 0x800300FF,
  STG_E_INUSE = 0x80030100,
  STG_E_NOTCURRENT = 0x80030101,
  STG_E_REVERTED = 0x80030102,
  STG_E_CANTSAVE = 0x80030103,
  STG_E_OLDFORMAT = 0x80030104,
  STG_E_OLDDLL = 0x80030105,
  STG_E_SHAREREQUIRED = 0x80030106,
  STG_E_NOTFILEBASEDSTORAGE = 0x80030107,
  STG_E_EXTANTMARSHALLINGS = 0x80030108,
  STG_E_DOCFILECORRUPT = 0x80030109,
};

// What a call returns: a status code and, for a failure, what exactly
// failed ("the FAT chain of \"Dialog Stream\" loops at sector 12"). A code
// converts to it, and it compares with codes, so it reads as the platform's
// HRESULT does (`hr == STG_E_FILENOTFOUND`, `Failed(hr)`); the detail
// travels with the value, never beside it.
class [[nodiscard]] HRESULT {
 public:
  // A literal type, so that `constexpr HRESULT kDenied = STG_E_ACCESSDENIED;`
  // works as with the platform's integer HRESULT.
  constexpr HRESULT(StatusCode code = S_OK) noexcept : code_(code) {}  // NOLINT: a code is a status
  constexpr explicit HRESULT(uint32_t value) noexcept : code_(static_cast<StatusCode>(value)) {}
  HRESULT(StatusCode code, std::string detail);

  constexpr HRESULT(const HRESULT& other) noexcept : code_(other.code_), detail_(other.detail_) {
    if (detail_) Retain(detail_);
  }
  constexpr HRESULT(HRESULT&& other) noexcept : code_(other.code_), detail_(other.detail_) {
    other.detail_ = nullptr;
  }
  constexpr HRESULT& operator=(HRESULT other) noexcept {
    code_ = other.code_;
    Detail* const old = detail_;
    detail_ = other.detail_;
    other.detail_ = old;  // released with other
    return *this;
  }
  constexpr ~HRESULT() {
    if (detail_) Release(detail_);
  }

  constexpr StatusCode code() const { return code_; }
  constexpr explicit operator uint32_t() const { return code_; }
  // "" when the status carries no detail.
  const std::string& detail() const;

  // Statuses are equal when their codes are: the detail only explains.
  friend constexpr bool operator==(const HRESULT& a, const HRESULT& b) {
    return a.code_ == b.code_;
  }

 private:
  // The detail's text, shared by the copies of a status and never changed.
  struct Detail;
  static void Retain(Detail* detail) noexcept;
  static void Release(Detail* detail) noexcept;

  StatusCode code_;
  Detail* detail_ = nullptr;
};

// "STG_E_FILENOTFOUND 0x80030002: the file does not exist", for test output.
std::ostream& operator<<(std::ostream& out, const HRESULT& hr);

constexpr bool Succeeded(const HRESULT& hr) { return (hr.code() & 0x80000000u) == 0; }
constexpr bool Failed(const HRESULT& hr) { return !Succeeded(hr); }

// The platform's name of a status ("STG_E_FILENOTFOUND"), or its hex value.
std::string StatusName(const HRESULT& hr);
// The failure in plain words ("the element was not found").
std::string StatusText(const HRESULT& hr);
// The same in plain Russian, for the user: "это не составной документ".
std::string StatusMessage(const HRESULT& hr);

// Open and create modes (STGM_*), commit flags (STGC_*), move flags (STGMOVE_*).
inline constexpr uint32_t STGM_READ = 0x0;
inline constexpr uint32_t STGM_WRITE = 0x1;
inline constexpr uint32_t STGM_READWRITE = 0x2;
inline constexpr uint32_t STGM_SHARE_DENY_NONE = 0x40;
inline constexpr uint32_t STGM_SHARE_DENY_READ = 0x30;
inline constexpr uint32_t STGM_SHARE_DENY_WRITE = 0x20;
inline constexpr uint32_t STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr uint32_t STGM_PRIORITY = 0x40000;
inline constexpr uint32_t STGM_CREATE = 0x1000;
inline constexpr uint32_t STGM_DIRECT = 0x0;
inline constexpr uint32_t STGM_TRANSACTED = 0x10000;
inline constexpr uint32_t STGC_DEFAULT = 0;
inline constexpr uint32_t STGC_OVERWRITE = 1;
// The file is replaced atomically as ever, but not flushed to disk: for a
// state that is rewritten at once (the export's copied sub-storage).
inline constexpr uint32_t STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr uint32_t STGMOVE_MOVE = 0;
inline constexpr uint32_t STGMOVE_COPY = 1;

// Seek origins.
inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

// Element kinds as STATSTG reports them.
inline constexpr uint32_t STGTY_STORAGE = 1;
inline constexpr uint32_t STGTY_STREAM = 2;
inline constexpr uint32_t STGTY_ROOT = 5;

struct CLSID {
  uint8_t bytes[16] = {};
  bool operator==(const CLSID&) const = default;
};

struct STATSTG {
  std::u16string name;  // the element's name, UTF-16 as stored
  uint32_t type = 0;    // STGTY_STORAGE or STGTY_STREAM (STGTY_ROOT for a root)
  uint64_t size = 0;    // stream size in bytes; 0 for a storage
  CLSID clsid;          // storages only
};

// The detail that a failed status carries, or "" (also for a success).
std::string FailureDetail(const HRESULT& hr);

// Element names are UTF-16; these convert them for messages and paths.
std::string NameToUtf8(std::u16string_view name);
std::u16string Utf8ToName(std::string_view utf8);

class IStorage;
class IStream;
class IEnumSTATSTG;
using StoragePtr = std::shared_ptr<IStorage>;
using StreamPtr = std::shared_ptr<IStream>;
using EnumPtr = std::shared_ptr<IEnumSTATSTG>;

// Opens an existing compound file. Modes: STGM_READ | STGM_PRIORITY (read,
// direct), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STGM_TRANSACTED | ...
HRESULT StgOpenStorage(const std::filesystem::path& file, uint32_t mode, StoragePtr* out);
// Creates a new compound file (version 3). With STGM_CREATE an existing file
// is replaced; without it an existing file gives STG_E_FILEALREADYEXISTS.
HRESULT StgCreateDocfile(const std::filesystem::path& file, uint32_t mode, StoragePtr* out);

// Lists the children of a storage one at a time, in the platform's order
// (shorter names first, then by upper-cased code units).
class IEnumSTATSTG {
 public:
  virtual ~IEnumSTATSTG() = default;
  // S_OK and the next element, or S_FALSE when the listing is over.
  virtual HRESULT Next(STATSTG* out) = 0;
};

class IStorage {
 public:
  virtual ~IStorage() = default;

  virtual HRESULT OpenStorage(std::u16string_view name, uint32_t mode, StoragePtr* out) = 0;
  virtual HRESULT OpenStream(std::u16string_view name, uint32_t mode, StreamPtr* out) = 0;
  virtual HRESULT CreateStream(std::u16string_view name, uint32_t mode, StreamPtr* out) = 0;
  virtual HRESULT CreateStorage(std::u16string_view name, uint32_t mode, StoragePtr* out) = 0;
  virtual HRESULT DestroyElement(std::u16string_view name) = 0;
  virtual HRESULT EnumElements(EnumPtr* out) = 0;
  // Copies every child of this storage into dest (streams of the same name
  // overwritten, storages of the same name merged) and this storage's CLSID.
  virtual HRESULT CopyTo(IStorage& dest) = 0;
  // Copies (STGMOVE_COPY) or moves the child `name` into dest as `new_name`.
  virtual HRESULT MoveElementTo(std::u16string_view name, IStorage& dest,
                                std::u16string_view new_name, uint32_t flags) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT Stat(STATSTG* out) = 0;
  virtual HRESULT SetClass(const CLSID& clsid) = 0;

  // For error messages: the compound file this storage lives in, and the
  // element path inside it ("" for the root, names joined by '/', UTF-8).
  virtual const std::filesystem::path& FilePath() const = 0;
  virtual std::string ElementPath() const = 0;
};

class IStream {
 public:
  virtual ~IStream() = default;

  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  virtual HRESULT Stat(STATSTG* out) = 0;

  virtual const std::filesystem::path& FilePath() const = 0;
  virtual std::string ElementPath() const = 0;
};

}  // namespace cfb
