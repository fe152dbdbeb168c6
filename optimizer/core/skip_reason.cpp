#include "optimizer/core/skip_reason.h"

namespace ostrina {
namespace {

// The status in brackets, so that a reader can look the failure up.
std::string WithStatus(const std::string& text, cfb::HRESULT hr) {
  return text + " (" + cfb::StatusName(hr) + ")";
}

}  // namespace

std::string OpenFailureReason(cfb::HRESULT hr) {
  switch (hr) {
    case cfb::STG_E_FILENOTFOUND:
    case cfb::STG_E_PATHNOTFOUND:
      return WithStatus("файл не найден", hr);
    case cfb::STG_E_ACCESSDENIED:
    case cfb::STG_E_DISKISWRITEPROTECTED:
      return WithStatus("нет доступа на запись (файл только для чтения)", hr);
    case cfb::STG_E_SHAREVIOLATION:
    case cfb::STG_E_LOCKVIOLATION:
    case cfb::STG_E_INUSE:
      return WithStatus("файл занят другой программой", hr);
    case cfb::STG_E_INVALIDHEADER:
    case cfb::STG_E_OLDFORMAT:
      return WithStatus("не является составным файлом", hr);
    case cfb::STG_E_DOCFILECORRUPT:
      return WithStatus("составной файл повреждён", hr);
    default:
      return WithStatus("не удалось открыть как составной файл", hr);
  }
}

std::string DialogStreamReason(cfb::HRESULT hr) {
  if (hr == cfb::STG_E_FILENOTFOUND) return WithStatus("нет потока \"Dialog Stream\"", hr);
  return WithStatus("не удалось открыть поток \"Dialog Stream\"", hr);
}

std::string MetadataStreamReason(cfb::HRESULT hr) {
  return WithStatus("не удалось создать поток \"Main MetaData Stream\"", hr);
}

std::string NotFoundReason() { return "файл не найден"; }

std::string NotRegularFileReason() { return "не обычный файл (канал, устройство или сокет)"; }

std::string NoAccessReason(const std::string& system_message) {
  return "нет доступа к файлу (" + system_message + ")";
}

std::string SkipLogLine(const std::string& path, const std::string& reason) {
  return path + "  пропущен: " + reason;
}

}  // namespace ostrina
