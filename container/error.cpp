#include "container/error.h"

namespace container {

Error MakeError(const std::filesystem::path& file, std::string_view element,
                std::string_view failure) {
  std::string message;
  if (!file.empty()) message += file.string();
  if (!element.empty()) {
    if (!message.empty()) message += ": ";
    message += element;
  }
  if (!message.empty()) message += ": ";
  message += failure;
  return Error(message);
}

void Check(cfb::HRESULT hr, const std::filesystem::path& file, std::string_view element,
           std::string_view action) {
  if (cfb::Succeeded(hr)) return;
  std::string message = "Cannot ";
  message += action;
  if (!element.empty()) {
    message += " \"";
    message += element;
    message += "\"";
  }
  if (!file.empty()) {
    message += " in ";
    message += file.string();
  }
  message += ": " + cfb::StatusText(hr);
  // What exactly was wrong, when the library knows it ("a chain loops ...").
  const std::string detail = cfb::FailureDetail(hr);
  if (!detail.empty()) message += ": " + detail;
  message += " (" + cfb::StatusName(hr) + ").";
  throw Error(message);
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
