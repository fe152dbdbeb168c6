// What an earlier unpack --text wrote into a folder, as its manifest tells:
// the only files and folders a later unpack there replaces or removes, and
// the checksums that tell whether the user edited one of them since.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ertkit/unpack_manifest.h"

namespace ertkit {

// The unpacker's own records, by their paths in the folder.
inline const std::string kManifestPath = std::string(kUnpackFolder) + "/manifest";
inline const std::string kLayoutPath = std::string(kUnpackFolder) + "/layout";

struct WrittenFile {
  // As written; unknown for the unpacker's own records and for the streams
  // of manifests older than the stream checksum.
  std::optional<uint32_t> crc;
  bool view = false;  // a readable text, where CR LF line ends count as LF
};

struct EarlierUnpack {
  std::map<std::string, WrittenFile> files;  // by path in the folder
  std::vector<std::string> folders;          // each before the folders inside it
};

EarlierUnpack WhatUnpackWrote(const Manifest& manifest);

// Whether the bytes differ from the file as the unpack wrote it (false when
// that is unknown): an edit the user has not packed yet.
bool EditedSince(const WrittenFile& written, std::string_view bytes);

// The text with every CR LF as LF: what an editor that writes CR LF changed.
std::string WithLfEnds(std::string_view text);

}  // namespace ertkit
