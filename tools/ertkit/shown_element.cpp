#include "tools/ertkit/shown_element.h"

#include <optional>

#include "container/cfb/cfb.h"
#include "container/cfb/format.h"
#include "tools/ertkit/sha256.h"
#include "tools/ertkit/text_stream.h"

namespace ertkit {
namespace {

bool IsKnownText(std::u16string_view name) {
  return name == u"MD Programm text" || name == u"Dialog Stream" ||
         name == u"Main MetaData Stream" || name == u"Container.Contents" ||
         name == u"Container.Profile";
}

// The text of a stream shown as text, or nothing.
std::optional<TextView> ShownText(std::u16string_view name, std::string_view bytes) {
  std::optional<TextView> view = DecodeTextStream(name, bytes);
  // 0x98 is no character of Windows-1251: a stream of unknown kind with it
  // is binary data that happens to hold no control bytes.
  if (view && !IsKnownText(name) && view->utf8.find("\xC2\x98") != std::string::npos) {
    return std::nullopt;
  }
  return view;
}

// Every line end one LF: DecodeTextStream has made CR LF one LF already,
// so a CR left is a lone one.
std::string WithLfEnds(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace

std::string ShownStream(std::string_view path, std::u16string_view name, std::string_view bytes) {
  std::string out = "== ";
  out += path;
  if (bytes.empty()) return out + "  empty\n";
  if (std::optional<TextView> view = ShownText(name, bytes)) {
    out += "  text, " + FormToString(view->form) + "\n";
    return out + WithLfEnds(std::move(view->utf8));
  }
  return out + "  binary, " + std::to_string(bytes.size()) + " bytes, sha256 " + Sha256Hex(bytes) +
         "\n";
}

std::string ShownStorage(std::string_view path, const std::array<uint8_t, 16>& clsid) {
  std::string out = "== ";
  out += path;
  out += "/  storage";
  bool zeros = true;
  std::string hex;
  for (const uint8_t byte : clsid) {
    zeros = zeros && byte == 0;
    hex += cfb::format::HexDigits(byte, 2, cfb::format::HexCase::kLower);
  }
  if (!zeros) out += " class " + hex;
  return out + "\n";
}

std::string ShownName(std::u16string_view name) {
  const std::string utf8 = cfb::NameToUtf8(name);
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      out += '%' + cfb::format::HexDigits(byte, 2);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ertkit
