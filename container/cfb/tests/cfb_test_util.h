// Helpers of the compound-file tests: shell runs, trees as text, and
// small element builders.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "tests/support/compound_file.h"
#include "tests/support/element_tree.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace cfb::testing {

// The scratch folder of every test.
using ScratchDir = ert_test::ScratchDir;

using ert_test::RunShell;

// A path as one single-quoted shell word.
inline std::string ShellQuote(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

using ert_test::ReadFileBytes;
using ert_test::WriteFileBytes;

// Deterministic content for a stream of a given size.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A whole tree: "path" -> content for streams, "path/" -> "" for storages.
using Tree = ert_test::ElementTree;

inline HRESULT PutStream(IStorage& storage, std::u16string_view name, const std::string& bytes,
                         uint32_t mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE) {
  StreamPtr stream;
  HRESULT hr = storage.CreateStream(name, mode, &stream);
  if (Failed(hr)) return hr;
  uint32_t written = 0;
  return stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
}

inline std::string GetStream(IStorage& storage, std::u16string_view name) {
  StreamPtr stream;
  EXPECT_EQ(storage.OpenStream(name, STGM_READ | STGM_SHARE_EXCLUSIVE, &stream), S_OK)
      << NameToUtf8(name);
  if (!stream) return {};
  uint64_t size = 0;
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_END, &size), S_OK);
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  std::string bytes(size, '\0');
  uint32_t read = 0;
  EXPECT_EQ(stream->Read(bytes.data(), static_cast<uint32_t>(size), &read), S_OK);
  EXPECT_EQ(read, size);
  return bytes;
}

inline std::vector<STATSTG> List(IStorage& storage) {
  std::vector<STATSTG> items;
  EnumPtr list;
  if (storage.EnumElements(&list) != S_OK) return items;
  STATSTG item;
  while (list->Next(&item) == S_OK) items.push_back(item);
  return items;
}

using ert_test::ReadCompoundFile;
using ert_test::WriteCompoundFile;
using ert_test::WriteIntoStorage;

}  // namespace cfb::testing
