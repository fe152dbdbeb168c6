#include "container/error.h"

#include <utility>

namespace container {
namespace {

// An action or failure phrase and its Russian words for the user.
using Phrase = std::pair<std::string_view, std::string_view>;

constexpr Phrase kActions[] = {
    {"open metadata file", "открыть файл метаданных"},
    {"open compound file", "открыть составной документ"},
    {"create compound file", "создать составной документ"},
    {"write compound file", "записать составной документ"},
    {"write file", "записать файл"},
    {"open storage", "открыть хранилище"},
    {"open stream", "открыть поток"},
    {"create storage", "создать хранилище"},
    {"create stream", "создать поток"},
    {"list storage", "прочитать список элементов хранилища"},
    {"remove element", "удалить элемент"},
    {"commit", "сохранить"},
    {"open", "открыть"},
    {"seek in stream", "перейти к позиции в потоке"},
    {"read stream", "прочитать поток"},
    {"write stream", "записать поток"},
};

// Failures are matched by their start: what follows is in the details.
constexpr Phrase kFailures[] = {
    {"Stream read error", "поток прочитан не полностью: файл повреждён или обрезан"},
    {"Stream write error", "поток записан не полностью"},
    {"cannot measure the file size: File access denied",
     "не удалось узнать размер файла: доступ запрещён"},
    {"cannot measure the file size: File not found",
     "не удалось узнать размер файла: файл не найден"},
    {"cannot measure the file size", "не удалось узнать размер файла: ошибка ввода-вывода"},
    {"cannot make a scratch copy", "не удалось сделать временную копию файла для пробного прогона"},
    {"cannot open the staged picture file", "не удалось открыть подготовленный файл картинки"},
    {"cannot read the staged picture file", "не удалось прочитать подготовленный файл картинки"},
    {"cannot write the file", "не удалось записать файл"},
    {"the picture", "у картинки нет читаемой подготовленной копии"},
    {"the entry's name", "имя элемента не может быть именем файла в папке выгрузки"},
    {"the metadata stream is too large", "поток метаданных слишком велик"},
    {"no copy of the configuration's metadata stream is held",
     "нет копии потока метаданных конфигурации"},
};

// The library's details that say the true cause better than its status.
constexpr Phrase kDetails[] = {
    {"not a regular file", "это не обычный файл (канал, устройство или сокет)"},
};

template <size_t N>
std::string_view Russian(const Phrase (&phrases)[N], std::string_view english, bool whole) {
  for (const auto& [key, russian] : phrases) {
    if (whole ? english == key : english.starts_with(key)) return russian;
  }
  return english;  // a phrase not known here still says what happened
}

// " «<element>» в файле <file>" or " <file>", as far as they are known.
std::string Where(const std::filesystem::path& file, std::string_view element) {
  std::string where;
  if (!element.empty()) {
    where += " «";
    where += element;
    where += "»";
    if (!file.empty()) where += " в файле " + file.string();
  } else if (!file.empty()) {
    where += ' ';  // two appends: GCC 12 at -O3 takes " " + string for an overlapping copy
    where += file.string();
  }
  return where;
}

}  // namespace

Error MakeError(const std::filesystem::path& file, std::string_view element,
                std::string_view failure) {
  std::string details;
  if (!file.empty()) details += file.string();
  if (!element.empty()) {
    if (!details.empty()) details += ": ";
    details += element;
  }
  if (!details.empty()) details += ": ";
  details += failure;

  std::string message = "Ошибка";
  if (!file.empty() || !element.empty()) message += " —" + Where(file, element);
  message += ": ";
  message += Russian(kFailures, failure, false);
  message += ".";
  return Error(message, details);
}

void Check(cfb::HRESULT hr, const std::filesystem::path& file, std::string_view element,
           std::string_view action) {
  if (cfb::Succeeded(hr)) return;
  std::string details = "Cannot ";
  details += action;
  if (!element.empty()) {
    details += " \"";
    details += element;
    details += "\"";
  }
  if (!file.empty()) {
    details += " in ";
    details += file.string();
  }
  details += ": " + cfb::StatusText(hr);
  // What exactly was wrong, when the library knows it ("a chain loops ...").
  const std::string detail = cfb::FailureDetail(hr);
  if (!detail.empty()) details += ": " + detail;
  details += " (" + cfb::StatusName(hr) + ").";

  std::string message = "Не удалось ";
  message += Russian(kActions, action, true);
  const std::string_view words = Russian(kDetails, detail, true);
  message += Where(file, element) + ": " +
             (words != detail ? std::string(words) : cfb::StatusMessage(hr)) + ".";
  throw Error(message, details);
}

std::string ChildPath(const cfb::IStorage& parent, std::u16string_view name) {
  std::string path = parent.ElementPath();
  if (!path.empty()) path += '/';
  return path + cfb::NameToUtf8(name);
}

void Check(cfb::HRESULT hr, const cfb::IStorage& parent, std::u16string_view name,
           std::string_view action) {
  if (cfb::Succeeded(hr)) return;
  Check(hr, parent.FilePath(), ChildPath(parent, name), action);
}

void Check(cfb::HRESULT hr, const cfb::IStorage& element, std::string_view action) {
  if (cfb::Succeeded(hr)) return;
  Check(hr, element.FilePath(), element.ElementPath(), action);
}

void Check(cfb::HRESULT hr, const cfb::IStream& element, std::string_view action) {
  if (cfb::Succeeded(hr)) return;
  Check(hr, element.FilePath(), element.ElementPath(), action);
}

}  // namespace container
