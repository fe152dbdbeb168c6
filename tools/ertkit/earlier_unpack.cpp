/*
 * Turns a manifest into the paths an unpack produced with their checksums, then judges from one
 * such entry whether a file's present bytes were edited.
 */
#include "tools/ertkit/earlier_unpack.h"

#include "tools/ertkit/deflate.h"

namespace ertkit {

EarlierUnpack WhatUnpackWrote(const Manifest& manifest) {
  EarlierUnpack earlier;
  earlier.folders.push_back(kUnpackFolder);
  // No checksum is set for these two, so EditedSince answers false for them.
  earlier.files[kManifestPath] = {};
  earlier.files[kLayoutPath] = {};
  for (const auto& [key, record] : manifest.records) {
    const std::string path = FolderPath(key);
    if (record.storage) {
      earlier.folders.push_back(path);
    } else if (record.text) {
      // A text record stands for two files, the raw stream and its readable view, each with its
      // own checksum.
      earlier.files[path] = {record.text->raw_crc, false};
      earlier.files[path + kTextSuffix] = {record.text->view_crc, true};
    } else {
      earlier.files[path] = {record.crc, false};
    }
  }
  return earlier;
}

bool EditedSince(const WrittenFile& written, std::string_view bytes) {
  if (!written.crc || Crc32(bytes) == *written.crc) return false;
  // A view written as "a\nb\n" and saved as "a\r\nb\r\n" matches after conversion and does not
  // count as edited.
  return !written.view || Crc32(WithLfEnds(bytes)) != *written.crc;
}

std::string WithLfEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb".
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

}  // namespace ertkit
