// Text streams of 1C:Enterprise 7.7 files as plain UTF-8 text with LF line
// ends, and back. A stream's bytes are a Windows-1251 body wrapped in up to
// three layers that the readable form leaves out and the form records: a
// raw deflate compression (module texts), a length prefix (0xFF and a 16-bit
// length, 0xFF FF FF and a 32-bit length, or one length byte) and a trailing
// zero byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ertkit {

struct TextForm {
  bool deflated = false;
  int prefix_bytes = 0;  // 0, 1, 3 or 7
  bool trailing_zero = false;
  bool crlf = true;  // the body's line ends are CR LF (else LF)
  bool operator==(const TextForm&) const = default;
};

struct TextView {
  TextForm form;
  std::string utf8;  // CR LF turned into LF; lone CRs and LFs kept
};

// The readable form of a stream named `name`, or nothing when the bytes are
// not a text (control characters other than TAB, CR and LF, zero bytes inside,
// a module text that does not inflate).
std::optional<TextView> DecodeTextStream(std::u16string_view name, std::string_view bytes);

// The stream's bytes for an edited text in a given form. A character without
// a Windows-1251 form, or bytes that are not UTF-8, raise container::Error
// naming `file` and the line.
std::string EncodeTextStream(const TextForm& form, std::string_view utf8, const std::string& file);

// Whether a readable text, saved and read back (TextFromEditor), gives back
// the very bytes `body` it was decoded from (before any compression):
// EncodeTextStream of the form without compression would return body.
bool EncodesBack(const TextView& view, std::string_view body);

// A readable text as an editor may have saved it, in the form that
// EncodeTextStream takes: a leading UTF-8 byte-order mark dropped and CR LF
// turned into LF.
std::string TextFromEditor(std::string_view file_bytes);

// The form a new text stream gets by its name: the one 1C writes.
TextForm DefaultTextForm(std::u16string_view name);

// Text form as one word list ("deflate prefix=3 zero crlf") and back.
std::string FormToString(const TextForm& form);
std::optional<TextForm> FormFromString(std::string_view text);

}  // namespace ertkit
