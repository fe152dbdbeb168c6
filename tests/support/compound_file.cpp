/*
 * Turns compound files into element trees and back by way of the cfb library. Reading walks the
 * storages recursively and enters each one before its contents. Writing takes the tree in path
 * order, finds or makes the storages along each path, and commits the root last. A failed call is
 * reported as a test failure rather than thrown, so callers go on with what was read or written.
 */
#include "tests/support/compound_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ert_test {
namespace {

constexpr uint32_t kWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;

// The prefix is empty for the root and otherwise ends in a slash, so an element's name can be
// added to it directly.
void ReadStorage(cfb::IStorage& storage, const std::string& prefix, ElementTree& out) {
  cfb::EnumPtr listing;
  if (cfb::Failed(storage.EnumElements(&listing))) {
    ADD_FAILURE() << "cannot list " << prefix;
    return;
  }
  cfb::STATSTG element;
  while (listing->Next(&element) == cfb::S_OK) {
    const std::string path = prefix + cfb::NameToUtf8(element.name);
    if (element.type == cfb::STGTY_STORAGE) {
      // Entered before the storage is opened, so an empty or unreadable storage still appears in
      // the tree.
      out[path + "/"] = "";
      cfb::StoragePtr child;
      const cfb::HRESULT hr = storage.OpenStorage(element.name, cfb::STGM_SHARE_EXCLUSIVE, &child);
      if (cfb::Failed(hr)) {
        ADD_FAILURE() << "cannot open storage " << path << ": " << cfb::StatusName(hr);
        continue;
      }
      ReadStorage(*child, path + "/", out);
      continue;
    }
    cfb::StreamPtr stream;
    cfb::HRESULT hr = storage.OpenStream(element.name, cfb::STGM_SHARE_EXCLUSIVE, &stream);
    if (cfb::Failed(hr)) {
      ADD_FAILURE() << "cannot open stream " << path << ": " << cfb::StatusName(hr);
      // One unreadable stream does not stop the listing; its neighbours are still read.
      continue;
    }
    std::string bytes(static_cast<size_t>(element.size), '\0');
    uint32_t read = 0;
    // An empty stream has nothing to read and goes into the tree with no bytes.
    if (!bytes.empty()) {
      hr = stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read);
      if (cfb::Failed(hr) || read != bytes.size()) {
        ADD_FAILURE() << "cannot read stream " << path << ": " << cfb::StatusName(hr);
      }
    }
    out[path] = bytes;
  }
}

// The storage `name` inside parent, opened or else created.
cfb::StoragePtr OpenOrCreateStorage(cfb::IStorage& parent, const std::string& name) {
  cfb::StoragePtr child;
  // Opening comes first because an earlier path may have made the storage: "A/" is followed by
  // "A/b".
  if (cfb::Succeeded(parent.OpenStorage(cfb::Utf8ToName(name), kWrite, &child))) return child;
  const cfb::HRESULT hr = parent.CreateStorage(cfb::Utf8ToName(name), kWrite, &child);
  if (cfb::Failed(hr))
    ADD_FAILURE() << "cannot create storage " << name << ": " << cfb::StatusName(hr);
  return child;
}

}  // namespace

ElementTree ReadCompoundFile(const std::filesystem::path& file) {
  ElementTree tree;
  cfb::StoragePtr root;
  const cfb::HRESULT hr = cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root);
  if (cfb::Failed(hr)) {
    ADD_FAILURE() << "cannot open " << file << ": " << cfb::StatusName(hr);
    return tree;
  }
  ReadStorage(*root, "", tree);
  return tree;
}

void WriteIntoStorage(cfb::IStorage& root, const ElementTree& tree) {
  for (const auto& [path, bytes] : tree) {
    cfb::StoragePtr storage;  // the one the rest of the path is in; null for root
    std::string rest = path;
    // Takes one storage off the front in each round. For "A/B/c" it opens A in the root, then B in
    // A, and leaves "c" as the stream's name.
    for (size_t slash; (slash = rest.find('/')) != std::string::npos;) {
      storage = OpenOrCreateStorage(storage ? *storage : root, rest.substr(0, slash));
      if (!storage) return;
      rest = rest.substr(slash + 1);
    }
    if (rest.empty()) continue;  // a storage of its own
    cfb::StreamPtr stream;
    cfb::HRESULT hr =
        (storage ? *storage : root).CreateStream(cfb::Utf8ToName(rest), kWrite, &stream);
    uint32_t written = 0;
    // Skipped when the stream could not be created. For empty bytes written stays 0, which equals
    // the size and passes the check below.
    if (cfb::Succeeded(hr))
      hr = stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    if (cfb::Failed(hr) || written != bytes.size()) {
      ADD_FAILURE() << "cannot write stream " << path << ": " << cfb::StatusName(hr);
      return;
    }
  }
}

void WriteCompoundFile(const std::filesystem::path& file, const ElementTree& tree) {
  cfb::StoragePtr root;
  cfb::HRESULT hr = cfb::StgCreateDocfile(file, cfb::STGM_CREATE | kWrite, &root);
  if (cfb::Failed(hr)) {
    ADD_FAILURE() << "cannot create " << file << ": " << cfb::StatusName(hr);
    return;
  }
  WriteIntoStorage(*root, tree);
  // Follows the writing of the whole tree. It also runs after a failed write, which by then has
  // already failed the test.
  hr = root->Commit(cfb::STGC_OVERWRITE);
  if (cfb::Failed(hr)) ADD_FAILURE() << "cannot commit " << file << ": " << cfb::StatusName(hr);
}

}  // namespace ert_test
