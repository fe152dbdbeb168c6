/*
 * Turns a map from element paths to bytes into a compound file and back, so that tests compare
 * whole trees with ==. A path ending in "/" names a storage and any other a stream; the writer and
 * the reader must agree on that form. ErtElements and BigMetaData supply the input, Optimized
 * derives the tree expected after a rewrite, and ScratchDir holds the files for the length of a
 * test. Failures are reported to gtest here, so callers need not check for them.
 */
#include "optimizer/tests/ert_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"

namespace ostrina_test {
namespace {

constexpr uint32_t kCreate = cfb::STGM_CREATE | cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;

// Opening comes first because several paths can share a storage, as "Picture/" and
// "Picture/__Picture.0000001A" do. After a failure the result may be null, which WriteCompoundFile
// checks.
cfb::StoragePtr OpenOrCreateStorage(const cfb::StoragePtr& parent, const std::string& name) {
  cfb::StoragePtr child;
  if (cfb::Succeeded(parent->OpenStorage(cfb::Utf8ToName(name), kWrite, &child))) return child;
  const cfb::HRESULT hr = parent->CreateStorage(cfb::Utf8ToName(name), kWrite, &child);
  EXPECT_EQ(hr, cfb::S_OK) << "create storage " << name;
  return child;
}

// Adds everything below storage to out, depth first. A failed ASSERT returns from the current
// level only, so the tree may come back partial, with the test already marked as failed.
void ReadStorage(cfb::IStorage& storage, const std::string& prefix, ElementTree* out) {
  cfb::EnumPtr listing;
  ASSERT_EQ(storage.EnumElements(&listing), cfb::S_OK);
  cfb::STATSTG stat;
  while (listing->Next(&stat) == cfb::S_OK) {
    const std::string path = prefix + cfb::NameToUtf8(stat.name);
    if (stat.type == cfb::STGTY_STORAGE) {
      cfb::StoragePtr child;
      ASSERT_EQ(storage.OpenStorage(stat.name, cfb::STGM_SHARE_EXCLUSIVE, &child), cfb::S_OK)
          << path;
      (*out)[path + "/"] = "";
      ReadStorage(*child, path + "/", out);
    } else {
      cfb::StreamPtr stream;
      ASSERT_EQ(storage.OpenStream(stat.name, cfb::STGM_SHARE_EXCLUSIVE, &stream), cfb::S_OK)
          << path;
      (*out)[path] = container::ReadWholeStream(*stream);
    }
  }
}

}  // namespace

// Gives exactly size bytes, the last one zero; size must be at least 1. For 100, the 45-byte
// header and a 37-byte entry make 82, a second entry makes 119, and the resize cuts that to 99
// before the zero byte is added.
std::string BigMetaData(size_t size) {
  std::string text = "{\r\n{\"MainDataContDef\",\"12\",\"10011\",\"7120\"},\r\n";
  for (int i = 0; text.size() + 8 < size; ++i) {
    text += "{\"Ref" + std::to_string(i) + "\",\"Справочник\",\"\"},\r\n";
  }
  text.resize(size - 1, ' ');
  return text + '\0';
}

// "Picture/" is listed by itself because ReadStorage reports every storage with empty bytes;
// without it a tree read back would not equal this one.
ElementTree ErtElements(const std::string& dialog, const std::string& metadata) {
  return {
      {"Container.Contents",
       "{{\"MetaDataHolderContainer\",\"Main MetaData Stream\",\"Main MetaData Stream\",\"\"},"
       "{\"DialogEditor\",\"Dialog Stream\",\"Dialog Form\",\"\"}}"},
      {"Dialog Stream", dialog},
      {"Main MetaData Stream", metadata},
      {"Inplace description", ""},
      {"Picture/", ""},
      {"Picture/__Picture.0000001A", std::string(700, 'p')},
      {"MD Programm text", "Процедура Сформировать()\r\nКонецПроцедуры\r\n"},
  };
}

void WriteCompoundFile(const fs::path& file, const ElementTree& elements) {
  cfb::StoragePtr root;
  ASSERT_EQ(cfb::StgCreateDocfile(file, kCreate, &root), cfb::S_OK) << file;
  for (const auto& [path, bytes] : elements) {
    cfb::StoragePtr storage = root;
    std::string rest = path;
    // Each pass enters one storage: "Picture/__Picture.0000001A" opens Picture and leaves the
    // stream's name in rest, while "Picture/" leaves nothing.
    for (size_t slash; (slash = rest.find('/')) != std::string::npos;) {
      storage = OpenOrCreateStorage(storage, rest.substr(0, slash));
      ASSERT_TRUE(storage) << path;
      rest = rest.substr(slash + 1);
    }
    if (rest.empty()) continue;  // a storage of its own
    cfb::StreamPtr stream;
    ASSERT_EQ(storage->CreateStream(cfb::Utf8ToName(rest), kWrite, &stream), cfb::S_OK) << path;
    container::WriteWholeStream(*stream, bytes);
  }
  ASSERT_EQ(root->Commit(cfb::STGC_OVERWRITE), cfb::S_OK) << file;
}

ElementTree ReadCompoundFile(const fs::path& file) {
  ElementTree elements;
  cfb::StoragePtr root;
  const cfb::HRESULT hr = cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root);
  // ASSERT macros work only in functions returning void, so this one records the failure and gives
  // an empty tree.
  if (hr != cfb::S_OK) {
    ADD_FAILURE() << file << ": " << cfb::StatusName(hr);
    return {};
  }
  try {
    ReadStorage(*root, "", &elements);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
    return {};
  }
  return elements;
}

// Works on its own copy and replaces one stream, so comparing with it also checks that a rewrite
// kept every other element.
ElementTree Optimized(ElementTree elements) {
  elements["Main MetaData Stream"] = std::string(container::MinimalMetaData());
  return elements;
}

// A file that cannot be opened reads as an empty string, with no failure reported.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The process id separates test programs running at once, the counter the folders within one. A
// folder left by an earlier process with the same id is cleared first.
ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("ostrina-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

// Uses the error_code overloads throughout, since an exception leaving a destructor would end the
// program.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Give back write permission that a test took away, so that removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, so a link could alter a file outside the folder.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

}  // namespace ostrina_test
