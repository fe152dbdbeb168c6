// Helpers of the compound-file tests: shell runs, trees as text, and
// small element builders.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "tests/support/element_tree.h"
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

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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

inline void ReadTree(IStorage& storage, const std::string& prefix, Tree* tree) {
  for (const STATSTG& item : List(storage)) {
    const std::string path = prefix + NameToUtf8(item.name);
    if (item.type == STGTY_STREAM) {
      (*tree)[path] = GetStream(storage, item.name);
    } else {
      (*tree)[path + "/"] = "";
      StoragePtr sub;
      ASSERT_EQ(storage.OpenStorage(item.name, STGM_READ | STGM_SHARE_EXCLUSIVE, &sub), S_OK);
      ReadTree(*sub, path + "/", tree);
    }
  }
}

inline Tree ReadTree(const std::filesystem::path& file) {
  Tree tree;
  StoragePtr root;
  EXPECT_EQ(StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root), S_OK) << file;
  if (root) ReadTree(*root, "", &tree);
  return tree;
}

// Writes a tree (as ReadTree gives it) into a storage.
inline void WriteTree(IStorage& root, const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    StoragePtr storage;
    IStorage* at = &root;
    std::vector<StoragePtr> keep;
    size_t begin = 0;
    const bool is_storage = !path.empty() && path.back() == '/';
    const std::string body = is_storage ? path.substr(0, path.size() - 1) : path;
    for (;;) {
      const size_t slash = body.find('/', begin);
      const std::u16string name = Utf8ToName(body.substr(begin, slash - begin));
      if (slash == std::string::npos) {
        if (is_storage) {
          StoragePtr created;
          ASSERT_EQ(at->CreateStorage(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &created), S_OK)
              << path;
        } else {
          ASSERT_EQ(PutStream(*at, name, bytes), S_OK) << path;
        }
        break;
      }
      StoragePtr sub;
      ASSERT_EQ(at->OpenStorage(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &sub), S_OK) << path;
      keep.push_back(sub);
      at = sub.get();
      begin = slash + 1;
    }
  }
}

inline void CreateFileWithTree(const std::filesystem::path& file, const Tree& tree) {
  StoragePtr root;
  ASSERT_EQ(StgCreateDocfile(file, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root),
            S_OK);
  WriteTree(*root, tree);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
}

}  // namespace cfb::testing
