/*
 * Writes the manifest as lines of tab-separated fields and reads it back. The first line is a
 * fixed header and the second the root's class id; then comes one line per record, in the order of
 * Manifest::records. ReadManifest tells the kinds of line apart by their first word and number of
 * fields, so a change to WriteManifest needs its match there.
 */
#include "tools/ertkit/unpack_manifest.h"

#include <sstream>

#include "container/error.h"
#include "tools/ertkit/element_path.h"
#include "tools/ertkit/record_fields.h"

namespace ertkit {
namespace {

using namespace record_text;

// Compared as a whole, so a manifest whose header ends in another number is refused.
constexpr char kHeader[] = "ertkit unpack --text 1";
}  // namespace

// An empty key gives an empty path, which is why the root is written as "." instead.
std::string FolderPath(const ElementKey& key) {
  std::string path;
  for (const std::u16string& name : key) {
    if (!path.empty()) path += '/';
    path += EncodeElementName(name);
  }
  return path;
}

std::string WriteManifest(const Manifest& manifest) {
  std::string out = std::string(kHeader) + "\n";
  out += "storage\t.\t" + Hex(manifest.root_clsid.data(), 16) + "\n";
  for (const auto& [key, record] : manifest.records) {
    if (record.storage) {
      out += "storage\t" + FolderPath(key) + "\t" + Hex(record.clsid.data(), 16) + "\n";
    } else if (record.text) {
      // The form has spaces inside, as in "deflate prefix=0 crlf", but no tab, so it stays one
      // field of the five.
      out += "text\t" + FolderPath(key) + "\t" + FormToString(record.text->form) + "\t" +
             Crc(record.text->raw_crc) + "\t" + Crc(record.text->view_crc) + "\n";
    } else {
      out += "stream\t" + FolderPath(key);
      if (record.crc) out.append("\t").append(Crc(*record.crc));
      out += "\n";
    }
  }
  return out;
}

Manifest ReadManifest(const std::string& text, const std::filesystem::path& file) {
  Manifest manifest;
  std::istringstream in(text);
  std::string line;
  size_t number = 1;
  // Returns the error for the caller to throw. It holds number by reference and so names the line
  // being read.
  auto fail = [&](const std::string& what) {
    return container::MakeError(file, "", "line " + std::to_string(number) + ": " + what);
  };
  // Lines may end in CR LF, as an editor on Windows or git's autocrlf saves them.
  auto next_line = [&in, &line] {
    if (!std::getline(in, line)) return false;
    if (line.ends_with('\r')) line.pop_back();
    return true;
  };
  if (!next_line() || line != kHeader) throw fail("not a manifest of ertkit unpack --text");
  while (next_line()) {
    ++number;
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() < 2) throw fail("a line needs a kind and a path");
    ManifestRecord record;
    if (fields[0] == "storage" && fields.size() == 3) {
      record.storage = true;
      if (!FromHex(fields[2], record.clsid.data(), 16))
        throw fail("the class id is not 32 hex digits");
      // The root goes into root_clsid and not into records; without such a line its class id stays
      // all zeros.
      if (fields[1] == ".") {
        manifest.root_clsid = record.clsid;
        continue;
      }
    } else if (fields[0] == "text" && fields.size() == 5) {
      TextRecord text_record;
      std::optional<TextForm> form = FormFromString(fields[2]);
      if (!form) throw fail("unknown text form \"" + fields[2] + "\"");
      text_record.form = *form;
      if (!CrcFromHex(fields[3], &text_record.raw_crc) ||
          !CrcFromHex(fields[4], &text_record.view_crc))
        throw fail("a checksum is not 8 hex digits");
      record.text = text_record;
    } else if (fields[0] == "stream" && fields.size() == 3) {  // older manifests lack the crc
      uint32_t crc = 0;
      if (!CrcFromHex(fields[2], &crc)) throw fail("a checksum is not 8 hex digits");
      // A stream line of two fields passes this test and leaves crc unset; any other line that got
      // this far is an error.
      record.crc = crc;
    } else if (fields[0] != "stream" || fields.size() != 2) {
      throw fail("unknown line \"" + line + "\"");
    }
    manifest.records.emplace_back(record_text::KeyOfFolderPath(fields[1]), record);
  }
  return manifest;
}

}  // namespace ertkit
