// Names and plain-word texts of status codes; UTF-16 <-> UTF-8 for names.
#include <ostream>

#include "container/cfb/cfb.h"
#include "container/cfb/format.h"
#include "container/cfb/utf8.h"

namespace cfb {
namespace {

// One row of the table below. The strings are literals, so pointers to them stay valid for the
// whole run.
struct StatusInfo {
  StatusCode hr;
  const char* name;
  const char* text;
  const char* message;  // the same in plain Russian, for the user
};

// A code added to the library needs a row here to get a name and texts; without one the functions
// below fall back to its hexadecimal value. Rows may share a wording, as the two out-of-memory
// codes do, so a text does not identify its code.
constexpr StatusInfo kStatuses[] = {
    {S_OK, "S_OK", "success", "успешно"},
    {S_FALSE, "S_FALSE", "no more elements", "элементов больше нет"},
    {E_NOTIMPL, "E_NOTIMPL", "the operation is not implemented", "операция не поддерживается"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "not enough memory", "не хватает памяти"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument is invalid", "неверный аргумент"},
    {STG_E_INVALIDFUNCTION, "STG_E_INVALIDFUNCTION", "the operation is not allowed",
     "операция недопустима"},
    {STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND", "the element was not found", "элемент не найден"},
    {STG_E_PATHNOTFOUND, "STG_E_PATHNOTFOUND", "the path was not found", "путь не найден"},
    {STG_E_TOOMANYOPENFILES, "STG_E_TOOMANYOPENFILES", "too many files are open",
     "открыто слишком много файлов"},
    {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED",
     "access denied (the file is read-only or the element is already open)",
     "доступ запрещён (файл только для чтения или элемент уже открыт)"},
    {STG_E_INVALIDHANDLE, "STG_E_INVALIDHANDLE", "invalid handle", "неверный дескриптор"},
    {STG_E_INSUFFICIENTMEMORY, "STG_E_INSUFFICIENTMEMORY", "not enough memory",
     "не хватает памяти"},
    {STG_E_INVALIDPOINTER, "STG_E_INVALIDPOINTER", "invalid pointer", "неверный указатель"},
    {STG_E_NOMOREFILES, "STG_E_NOMOREFILES", "no more elements", "элементов больше нет"},
    {STG_E_DISKISWRITEPROTECTED, "STG_E_DISKISWRITEPROTECTED", "the disk is write-protected",
     "диск защищён от записи"},
    {STG_E_SEEKERROR, "STG_E_SEEKERROR", "a seek failed", "ошибка позиционирования в файле"},
    {STG_E_WRITEFAULT, "STG_E_WRITEFAULT", "the file could not be written",
     "файл не удалось записать"},
    {STG_E_READFAULT, "STG_E_READFAULT", "the file could not be read", "файл не удалось прочитать"},
    {STG_E_SHAREVIOLATION, "STG_E_SHAREVIOLATION", "the file is in use by another program",
     "файл занят другой программой"},
    {STG_E_LOCKVIOLATION, "STG_E_LOCKVIOLATION", "the file is locked by another program",
     "файл заблокирован другой программой"},
    {STG_E_FILEALREADYEXISTS, "STG_E_FILEALREADYEXISTS", "an element of that name already exists",
     "элемент с таким именем уже есть"},
    {STG_E_INVALIDPARAMETER, "STG_E_INVALIDPARAMETER", "invalid parameter", "неверный параметр"},
    {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL", "the disk is full", "диск заполнен"},
    {STG_E_ABNORMALAPIEXIT, "STG_E_ABNORMALAPIEXIT", "the operation ended abnormally",
     "операция прервана"},
    {STG_E_INVALIDHEADER, "STG_E_INVALIDHEADER", "the file is not a compound file (bad header)",
     "это не составной документ"},
    {STG_E_INVALIDNAME, "STG_E_INVALIDNAME", "the name is not valid", "недопустимое имя"},
    {STG_E_UNKNOWN, "STG_E_UNKNOWN", "unknown failure", "неизвестная ошибка"},
    {STG_E_UNIMPLEMENTEDFUNCTION, "STG_E_UNIMPLEMENTEDFUNCTION", "the operation is not implemented",
     "операция не поддерживается"},
    {STG_E_INVALIDFLAG, "STG_E_INVALIDFLAG", "the mode is not valid", "недопустимый режим"},
    {STG_E_INUSE, "STG_E_INUSE", "the element is in use", "элемент занят"},
    {STG_E_NOTCURRENT, "STG_E_NOTCURRENT", "the storage was changed meanwhile",
     "хранилище тем временем изменилось"},
    {STG_E_REVERTED, "STG_E_REVERTED", "the element was released or reverted",
     "элемент уже закрыт или откачен"},
    {STG_E_CANTSAVE, "STG_E_CANTSAVE", "the file could not be saved", "файл не удалось сохранить"},
    {STG_E_OLDFORMAT, "STG_E_OLDFORMAT", "the file has an old format", "файл старого формата"},
    {STG_E_OLDDLL, "STG_E_OLDDLL", "the file needs a newer implementation",
     "файлу нужна более новая версия библиотеки"},
    {STG_E_SHAREREQUIRED, "STG_E_SHAREREQUIRED", "sharing is required",
     "требуется совместный доступ"},
    {STG_E_NOTFILEBASEDSTORAGE, "STG_E_NOTFILEBASEDSTORAGE", "not a file-based storage",
     "хранилище не в файле"},
    {STG_E_EXTANTMARSHALLINGS, "STG_E_EXTANTMARSHALLINGS", "the storage is still in use",
     "хранилище ещё используется"},
    {STG_E_DOCFILECORRUPT, "STG_E_DOCFILECORRUPT", "the compound file is damaged",
     "составной документ повреждён"},
};

// A plain scan of the table that returns the first match. The result is nullptr for a code without
// a row, and each caller has to provide for that.
const StatusInfo* Find(StatusCode hr) {
  for (const StatusInfo& info : kStatuses) {
    if (info.hr == hr) return &info;
  }
  return nullptr;
}

// The cast passes on the code's 32-bit pattern, whatever the signedness of StatusCode.
std::string Hex(StatusCode hr) { return format::Hex(static_cast<uint32_t>(hr), 8); }

}  // namespace

// Gives the name, a space and the hexadecimal code, or the code alone when it has no row. The
// status's detail is left out; operator<< adds it.
std::string StatusName(const HRESULT& status) {
  const StatusCode hr = status.code();
  const StatusInfo* info = Find(hr);
  return info ? std::string(info->name) + " " + Hex(hr) : Hex(hr);
}

// The code appears only in the fallback, where it is all there is to tell. Like the name, the text
// leaves out the detail, so a caller that wants to show it must append it.
std::string StatusText(const HRESULT& status) {
  const StatusCode hr = status.code();
  const StatusInfo* info = Find(hr);
  return info ? info->text : "failure " + Hex(hr);
}

// The Russian counterpart of StatusText, with the same lookup and the same kind of fallback, so an
// unknown code still gives a message that is not empty.
std::string StatusMessage(const HRESULT& status) {
  const StatusCode hr = status.code();
  const StatusInfo* info = Find(hr);
  return info ? info->message : "ошибка " + Hex(hr);
}

// The detail follows after a colon only when there is one, so a bare status prints without a
// dangling separator.
std::ostream& operator<<(std::ostream& out, const HRESULT& hr) {
  out << StatusName(hr.code());
  if (!hr.detail().empty()) out << ": " << hr.detail();
  return out;
}

// Accepts any sequence of units and has no failure result, which suits names taken from damaged
// files for use in messages. An empty name gives an empty string.
std::string NameToUtf8(std::u16string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    // The length is tested before the next unit is looked at, so a high surrogate at the very end
    // is not taken for half of a pair.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i then keeps the low half from being read again as an unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // This loses information: names that differ only in unpaired surrogates come out the same,
      // so the result is fit for display but cannot always be turned back into the stored name.
      c = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
    }
    utf8::Append(c, out);
  }
  return out;
}

// The loop relies on utf8::Next to move pos forward, and whatever that function returns for
// malformed bytes goes into the name. No limit on the name's length or characters is applied here.
std::u16string Utf8ToName(std::string_view text) {
  std::u16string out;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = utf8::Next(text, pos);
    if (c >= 0x10000) {
      // Undoes the joining in NameToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits,
      // 0x3D, give 0xD83D and whose lower ten, 0x200, give 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      // Values below 0x10000 fit in a single unit, so the cast drops nothing.
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace cfb
