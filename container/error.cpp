#include "container/error.h"

#include <utility>

#include "container/failure_reason.h"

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
    {"create picture folder", "создать папку для картинок в папке"},
    {"lock picture folder", "заблокировать папку для картинок"},
    {"create picture files", "создать файлы картинок в папке"},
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

constexpr std::string_view kShortRead = "Stream read error";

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
    {"the metadata stream is too large", "поток метаданных слишком велик"},
    {"no copy of the configuration's metadata stream is held",
     "нет копии потока метаданных конфигурации"},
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

// "<file>: <element>: ", leaving out the parts that are empty.
std::string Prefix(const std::filesystem::path& file, std::string_view element) {
  std::string prefix;
  if (!file.empty()) prefix += file.string() + ": ";
  if (!element.empty()) {
    prefix += element;
    prefix += ": ";
  }
  return prefix;
}

}  // namespace

Error MakeError(const std::filesystem::path& file, std::string_view element,
                std::string_view failure) {
  const std::string_view words = Russian(kFailures, failure, false);
  std::string details = Prefix(file, element) + std::string(words);
  // The platform's own text of a short read, as its error box gives it.
  if (failure == kShortRead) details += " (" + std::string(kShortRead) + ")";
  // What the system said after the known phrase (its words, untranslated).
  if (words != failure) {
    for (const auto& [key, russian] : kFailures) {
      if (!failure.starts_with(key)) continue;
      const size_t colon = failure.find(": ", key.size());
      if (colon != std::string_view::npos) {
        details += " (" + std::string(failure.substr(colon + 2)) + ")";
      }
      break;
    }
  }

  std::string message = "Ошибка";
  if (!file.empty() || !element.empty()) message += " —" + Where(file, element);
  message += ": ";
  message += words;
  message += ".";
  return Error(message, details);
}

void Check(cfb::HRESULT hr, const std::filesystem::path& file, std::string_view element,
           std::string_view action) {
  if (cfb::Succeeded(hr)) return;
  const FailureReason reason = ReasonOf(hr, file);
  const std::string_view doing = Russian(kActions, action, true);
  std::string message = "Не удалось ";
  message += doing;
  message += Where(file, element) + ": " + reason.words + ".";
  // The same account with the status name and value, and what exactly the
  // library found where no words of the table say it.
  std::string details = Prefix(file, element);
  details += doing;
  details += ": " + reason.words + " (" + StatusTail(hr, reason) + ").";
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
