/*
 * Peels the wrapping off a stream's bytes to get editable UTF-8, and puts it back.
 * DecodeTextStream inflates, then drops a length prefix, then a trailing zero, and notes in a
 * TextForm what it removed. EncodeTextStream adds the layers in the opposite order, which is why
 * the form has to travel with the text. EncodesBack tells whether that round trip would change a
 * byte, and FormToString and FormFromString turn the form into words and back.
 */
#include "tools/ertkit/text_stream.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "container/MyFunct.h"
#include "container/cfb/format.h"
#include "container/cfb/utf8.h"
#include "container/error.h"
#include "container/text.h"
#include "tools/ertkit/deflate.h"

namespace ertkit {
namespace {

constexpr size_t kInflateLimit = size_t{256} << 20;  // no module text comes near

bool IsModuleText(std::u16string_view name) { return name == u"MD Programm text"; }
// The streams that 1C writes with a length prefix.
bool IsPrefixed(std::u16string_view name) {
  return name == u"Dialog Stream" || name == u"Main MetaData Stream";
}

// The cast to uint8_t matters where char is signed: a byte from 0x80 up would otherwise widen to a
// negative number and set the high bits. The bytes 2C 01 give 0x012C, or 300.
uint32_t Little(std::string_view bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Width of a length prefix that matches the body exactly (with or without one
// trailing zero byte after the counted text), or 0.
int PrefixBytes(std::u16string_view name, std::string_view body) {
  // Callers check the size first, so the subtraction cannot wrap. FF 05 00 fits when five bytes
  // follow, or six of which the last is zero.
  auto fits = [&](size_t header, uint64_t length) {
    const uint64_t rest = body.size() - header;
    return length == rest || (length + 1 == rest && body.back() == '\0');
  };
  if (body.size() >= 3 && static_cast<uint8_t>(body[0]) == 0xFF) {
    const uint32_t short_length = Little(body, 1, 2);
    if (short_length == 0xFFFF) {
      return body.size() >= 7 && fits(7, Little(body, 3, 4)) ? 7 : 0;
    }
    return fits(3, short_length) ? 3 : 0;
  }
  // A single length byte has no marker to tell it from ordinary text, so it is tried for the two
  // prefixed names alone.
  if (IsPrefixed(name) && !body.empty() && static_cast<uint8_t>(body[0]) < 0xFF &&
      fits(1, static_cast<uint8_t>(body[0]))) {
    return 1;
  }
  return 0;
}

std::string Prefix(int bytes, size_t length) {
  // A text that grew in editing may no longer fit the recorded width, so the prefix widens: 300
  // bytes under a one-byte form become FF 2C 01. It never narrows, since a short text may have
  // come with a wide prefix. A 16-bit field of 0xFFFF would read back as the sign of a 32-bit
  // length.
  if (bytes == 1 && length >= 0xFF) bytes = 3;
  if (bytes == 3 && length >= 0xFFFE) bytes = 7;
  std::string out;
  auto put = [&out](uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  if (bytes == 1) put(length, 1);
  if (bytes == 3) {
    put(0xFF, 1);
    put(length, 2);
  }
  if (bytes == 7) {
    put(0xFFFFFF, 3);
    put(length, 4);
  }
  return out;
}

[[noreturn]] void LineError(const std::string& file, size_t line, const std::string& what) {
  throw container::Error(file + ": line " + std::to_string(line) + ": " + what);
}

// One line in Windows-1251, or an error that names the first character
// without a form there.
std::string LineToCp1251(std::string_view line, size_t number, const std::string& file) {
  std::string bytes = container::Utf8ToCp1251(line);
  // Converting back is the test for loss. The slower scan below runs for a failing line, to find
  // the character to name.
  if (container::Cp1251ToUtf8(bytes) == line && bytes.find('\0') == std::string::npos) {
    return bytes;
  }
  for (size_t at = 0; at < line.size();) {
    const auto [code, length] = cfb::utf8::SequenceAt(line, at);
    if (length == 0) LineError(file, number, "the bytes are not UTF-8 text");
    const std::string_view one = line.substr(at, length);
    if (code == 0) LineError(file, number, "a zero character cannot stand in a text stream");
    if (container::Cp1251ToUtf8(container::Utf8ToCp1251(one)) != one) {
      const std::string hex = "U+" + cfb::format::HexDigits(code, 4);
      LineError(
          file, number,
          "the character \"" + std::string(one) + "\" (" + hex + ") has no Windows-1251 form");
    }
    at += length;
  }
  return bytes;
}

}  // namespace

std::optional<TextView> DecodeTextStream(std::u16string_view name, std::string_view bytes) {
  TextView view;
  // Declared out here because body may point into it until the end of the function.
  std::string inflated;
  std::string_view body = bytes;
  if (IsModuleText(name)) {
    // An empty stream is an empty module too; an edited one is compressed.
    if (!bytes.empty()) {
      std::optional<std::string> text = Inflate(bytes, kInflateLimit);
      if (!text) return std::nullopt;
      inflated = std::move(*text);
      body = inflated;
    }
    view.form.deflated = true;
  }
  view.form.prefix_bytes = PrefixBytes(name, body);
  body.remove_prefix(view.form.prefix_bytes);
  // The zero has to go before the control check below, which would reject it; a second zero still
  // makes the stream no text.
  if (!body.empty() && body.back() == '\0') {
    view.form.trailing_zero = true;
    body.remove_suffix(1);
  }
  for (char c : body) {
    if (static_cast<uint8_t>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') return std::nullopt;
  }
  // One CR LF decides for the whole body, even among lone LFs, which saving would then turn into
  // CR LF; EncodesBack reports that case. Without any line end the name decides.
  if (body.find("\r\n") != std::string_view::npos) {
    view.form.crlf = true;
  } else if (body.find_first_of("\r\n") != std::string_view::npos) {
    view.form.crlf = false;
  } else {
    view.form.crlf = DefaultTextForm(name).crlf;
  }
  view.utf8 =
      container::Cp1251ToUtf8(view.form.crlf ? container::ReplaceAll(body, "\r\n", "\n") : body);
  return view;
}

std::string EncodeTextStream(const TextForm& form, std::string_view utf8, const std::string& file) {
  std::string body;
  body.reserve(utf8.size());
  size_t number = 1;
  // For the last piece end is npos, and substr cuts the huge count to what is left. A text ending
  // in LF yields an empty last piece, so no line end is added or lost.
  for (size_t at = 0;; ++number) {
    const size_t end = utf8.find('\n', at);
    body += LineToCp1251(utf8.substr(at, end - at), number, file);
    if (end == std::string_view::npos) break;
    body += form.crlf ? "\r\n" : "\n";
    at = end + 1;
  }
  // The prefix counts the body without its trailing zero, so it is made before the zero is added.
  std::string bytes = form.prefix_bytes > 0 ? Prefix(form.prefix_bytes, body.size()) : "";
  bytes += body;
  if (form.trailing_zero) bytes += '\0';
  return form.deflated ? Deflate(bytes) : bytes;
}

bool EncodesBack(const TextView& view, std::string_view body) {
  // Every byte has its character and back; what can differ is the length
  // prefix and the line ends.
  const size_t prefix = static_cast<size_t>(view.form.prefix_bytes);
  const size_t zero = view.form.trailing_zero ? 1 : 0;
  // Keeps the subtraction below from wrapping.
  if (body.size() < prefix + zero) return false;
  std::string_view text = body.substr(prefix, body.size() - prefix - zero);
  // Fails when the stored length counted the trailing zero: FF 03 00 'a' 'b' 00 has a text of 2
  // bytes, for which Prefix gives FF 02 00.
  if (prefix > 0 && Prefix(view.form.prefix_bytes, text.size()) != body.substr(0, prefix))
    return false;
  if (!view.form.crlf) return text.find("\r\n") == std::string_view::npos;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;  // a lone LF
    if (at >= 2 && text[at - 2] == '\r') return false;  // CR CR LF reads as CR LF
  }
  return true;
}

std::string TextFromEditor(std::string_view file_bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (file_bytes.starts_with(kByteOrderMark)) file_bytes.remove_prefix(kByteOrderMark.size());
  return container::ReplaceAll(file_bytes, "\r\n", "\n");
}

TextForm DefaultTextForm(std::u16string_view name) {
  TextForm form;
  form.deflated = IsModuleText(name);
  form.prefix_bytes = IsPrefixed(name) ? 3 : 0;
  form.trailing_zero = name == u"Main MetaData Stream";
  form.crlf = IsModuleText(name) || IsPrefixed(name);
  return form;
}

std::string FormToString(const TextForm& form) {
  std::string out = form.deflated ? "deflate " : "";
  out += "prefix=" + std::to_string(form.prefix_bytes);
  if (form.trailing_zero) out += " zero";
  out += form.crlf ? " crlf" : " lf";
  return out;
}

std::optional<TextForm> FormFromString(std::string_view text) {
  TextForm form;
  bool line_ends = false;
  std::istringstream words{std::string(text)};
  // Words may come in any order, and a missing prefix counts as 0, but the line ends must be
  // named, so an empty string gives nothing.
  for (std::string word; words >> word;) {
    if (word == "deflate") {
      form.deflated = true;
    } else if (word == "zero") {
      form.trailing_zero = true;
    } else if (word == "crlf" || word == "lf") {
      form.crlf = word == "crlf";
      line_ends = true;
    } else if (word == "prefix=0" || word == "prefix=1" || word == "prefix=3" ||
               word == "prefix=7") {
      form.prefix_bytes = word.back() - '0';
    } else {
      return std::nullopt;
    }
  }
  if (!line_ends) return std::nullopt;
  return form;
}

}  // namespace ertkit
