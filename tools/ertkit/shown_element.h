// The lines ertkit show prints for one element: a heading "== PATH  what",
// and under a text stream's heading its text in UTF-8 with LF line ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ertkit {

// A stream at `path` (UTF-8, names joined by '/'). It is a text when its
// bytes decode as one (DecodeTextStream: no control bytes but TAB, CR and LF,
// no zero byte but a last one, a module text that inflates) and, unless 1C
// writes it as text (module texts, dialogs, the metadata brace list,
// Container.Contents, Container.Profile), hold no 0x98, which Windows-1251
// leaves unassigned. A text gives the heading "== PATH  text, FORM" and its
// lines, each line end (CR LF, lone CR, lone LF) one LF and the last line
// ended too; any other stream one line "== PATH  binary, N bytes, sha256
// HEX"; no bytes "== PATH  empty".
std::string ShownStream(std::string_view path, std::u16string_view name, std::string_view bytes);

// A storage: "== PATH/  storage", with " class HEX" when its class id is
// not all zeros; the root's path is empty ("== /  storage").
std::string ShownStorage(std::string_view path, const std::array<uint8_t, 16>& clsid);

// A name as it stands in a heading: control characters and '%' as %XX, so
// that every heading is one line and reads back to one name.
std::string ShownName(std::u16string_view name);

}  // namespace ertkit
