// The unpacker's record of a folder made by `ertkit unpack --text`, kept in
// the folder as .ertkit/manifest (UTF-8 text, one element a line, in listing
// order): each storage with its class id, each stream with the checksum of
// its file as written (a field older manifests lack), and for each text
// stream its form and the checksums of both files as written, so that pack
// tells which of the two was edited and a later unpack what the user edited.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/text_stream.h"

namespace ertkit {

inline constexpr char kUnpackFolder[] = ".ertkit";  // no element's file starts with a dot
inline constexpr char kTextSuffix[] = ".txt";       // and none ends in .txt

struct TextRecord {
  TextForm form;
  uint32_t raw_crc = 0;
  uint32_t view_crc = 0;
};

struct ManifestRecord {
  bool storage = false;
  std::array<uint8_t, 16> clsid = {};
  std::optional<TextRecord> text;
  std::optional<uint32_t> crc;  // of a stream's file that has no text beside it
};

struct Manifest {
  std::array<uint8_t, 16> root_clsid = {};
  std::vector<std::pair<ElementKey, ManifestRecord>> records;  // listing order
};

std::string WriteManifest(const Manifest& manifest);
// Raises container::Error naming the file and the line when the text is not
// a manifest.
Manifest ReadManifest(const std::string& text, const std::filesystem::path& file);

// The folder path of an element: its names as file names joined by '/'.
std::string FolderPath(const ElementKey& key);

}  // namespace ertkit
