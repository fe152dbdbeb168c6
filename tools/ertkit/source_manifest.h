// The record of a source tree made by `ertkit unpack --source`, kept in it as
// .ertkit/source (UTF-8, tab-separated, one element a line, in listing
// order): each storage with its class id, and each stream with the file that
// holds it and how its bytes are made from that file. It names files only,
// never their contents, so that edits leave it alone and two branches that
// edit different objects never both change it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ertkit/file_layout.h"
#include "tools/ertkit/text_stream.h"

namespace ertkit {

inline const std::string kSourceManifestPath = ".ertkit/source";
inline const std::string kKeptFolder = ".ertkit/kept";

enum class SourceKind {
  kStorage,
  kBytes,     // the file's bytes
  kText,      // a text stream from its readable text
  kMetadata,  // the metadata stream from Конфигурация.txt and the objects' descriptions
};

// How a module text is compressed again: with the platform's settings, or,
// while the text is unchanged, by taking back the bytes kept in
// .ertkit/kept (texts that another program compressed).
struct Compression {
  int level = 4;
  int memory_level = 9;
  bool kept = false;
  uint32_t text_crc = 0;   // of the readable text as unpacked
  uint32_t bytes_crc = 0;  // of the stream's bytes: the kept file's name
};

struct SourceRecord {
  ElementKey key;
  SourceKind kind = SourceKind::kBytes;
  std::array<uint8_t, 16> clsid = {};  // storages
  std::string path;                    // the file, from the top of the tree
  TextForm form;                       // texts and the metadata
  Compression compression;             // deflated texts
};

struct SourceManifest {
  std::array<uint8_t, 16> root_clsid = {};
  std::vector<SourceRecord> records;
};

std::string WriteSourceManifest(const SourceManifest& manifest);
// Raises container::Error naming the file and the line.
SourceManifest ReadSourceManifest(const std::string& text, const std::string& shown);

// The name of a kept stream's file in kKeptFolder.
std::string KeptFileName(uint32_t bytes_crc);

}  // namespace ertkit
