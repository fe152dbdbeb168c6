/*
 * Writes a source tree's record as tab-separated lines and reads it back. A header line and the
 * root's class id come first, then one line for each record, whose first field says how many
 * fields follow. The reader checks the form of the lines only; that a storage comes before its
 * children and that no element is named twice is checked by PackSource. A change to what a line
 * holds has to be made in both directions.
 */
#include "tools/ertkit/source_manifest.h"

#include <sstream>

#include "container/error.h"
#include "tools/ertkit/record_fields.h"
#include "tools/ertkit/unpack_manifest.h"

namespace ertkit {
namespace {

using namespace record_text;

// The reader compares the whole first line with this, so a record with any other first line is
// refused.
constexpr char kHeader[] = "ertkit unpack --source 1";
// Gives "-" for a stream that is not deflated, "kept:" with two checksums for kept bytes, else the
// two levels, as in "4/9" for the defaults.
std::string CompressionText(const SourceRecord& record) {
  if (!record.form.deflated) return "-";
  const Compression& c = record.compression;
  if (c.kept) return "kept:" + Crc(c.text_crc) + ":" + Crc(c.bytes_crc);
  return std::to_string(c.level) + "/" + std::to_string(c.memory_level);
}

// Leaves the defaults of *c standing for "-". The kept form is 22 characters: "kept:", eight hex
// digits, a colon at index 13 and eight more digits.
bool CompressionFromText(const std::string& text, Compression* c) {
  if (text == "-") return true;
  if (text.starts_with("kept:") && text.size() == 5 + 8 + 1 + 8 && text[13] == ':') {
    c->kept = true;
    return CrcFromHex(text.substr(5, 8), &c->text_crc) &&
           CrcFromHex(text.substr(14), &c->bytes_crc);
  }
  // One digit each: a level of 0 to 9 and a memory level of 1 to 9, so "4/0" and "4/10" are
  // refused.
  if (text.size() == 3 && text[1] == '/' && text[0] >= '0' && text[0] <= '9' && text[2] >= '1' &&
      text[2] <= '9') {
    c->level = text[0] - '0';
    c->memory_level = text[2] - '0';
    return true;
  }
  return false;
}

}  // namespace

std::string KeptFileName(uint32_t bytes_crc) { return Crc(bytes_crc) + ".deflate"; }

std::string WriteSourceManifest(const SourceManifest& manifest) {
  std::string out = std::string(kHeader) + "\n";
  out += "root\t" + Hex(manifest.root_clsid.data(), 16) + "\n";
  for (const SourceRecord& record : manifest.records) {
    const std::string key = FolderPath(record.key);
    switch (record.kind) {
      case SourceKind::kStorage:
        out += "storage\t" + key + "\t" + Hex(record.clsid.data(), 16) + "\n";
        break;
      case SourceKind::kBytes:
        out += "bytes\t" + key + "\t" + record.path + "\n";
        break;
      case SourceKind::kText:
        out += "text\t" + key + "\t" + record.path + "\t" + FormToString(record.form) + "\t" +
               CompressionText(record) + "\n";
        break;
      case SourceKind::kMetadata:
        out += "metadata\t" + key + "\t" + record.path + "\t" + FormToString(record.form) + "\n";
        break;
    }
  }
  return out;
}

SourceManifest ReadSourceManifest(const std::string& text, const std::string& shown) {
  SourceManifest manifest;
  std::istringstream in(text);
  std::string line;
  size_t number = 0;
  auto fail = [&](const std::string& why) {
    return container::Error(shown + ": line " + std::to_string(number) + ": " + why);
  };
  auto next_line = [&] {
    if (!std::getline(in, line)) return false;
    // A tree saved with CR LF ends still reads: getline stops at the LF and leaves the CR, which
    // would otherwise become part of the last field.
    if (line.ends_with('\r')) line.pop_back();
    ++number;
    return true;
  };
  if (!next_line() || line != kHeader) throw fail("not a record of ertkit unpack --source");
  if (!next_line()) throw fail("the line of the root storage is missing");
  {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() != 2 || fields[0] != "root" ||
        !FromHex(fields[1], manifest.root_clsid.data(), 16))
      throw fail("not the line of the root storage");
  }
  while (next_line()) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() < 3) throw fail("a line needs a kind, an element and a file or class id");
    SourceRecord record;
    record.key = record_text::KeyOfFolderPath(fields[1]);
    // PackSource takes the parent as the key without its last name, which needs at least one name
    // here.
    if (record.key.empty()) throw fail("the element's path is empty");
    const std::string& kind = fields[0];
    if (kind == "storage" && fields.size() == 3) {
      record.kind = SourceKind::kStorage;
      if (!FromHex(fields[2], record.clsid.data(), 16))
        throw fail("the class id is not 32 hex digits");
    } else if (kind == "bytes" && fields.size() == 3) {
      record.kind = SourceKind::kBytes;
    } else if ((kind == "text" && fields.size() == 5) ||
               (kind == "metadata" && fields.size() == 4)) {
      record.kind = kind == "text" ? SourceKind::kText : SourceKind::kMetadata;
      const std::optional<TextForm> form = FormFromString(fields[3]);
      if (!form) throw fail("unknown text form \"" + fields[3] + "\"");
      record.form = *form;
      if (kind == "text" && !CompressionFromText(fields[4], &record.compression))
        throw fail("unknown compression \"" + fields[4] + "\"");
    } else {
      throw fail("unknown line \"" + line + "\"");
    }
    // A storage has no file: its third field was the class id, read above.
    if (record.kind != SourceKind::kStorage) record.path = fields[2];
    manifest.records.push_back(std::move(record));
  }
  return manifest;
}

}  // namespace ertkit
