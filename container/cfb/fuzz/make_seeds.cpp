// Writes a few small compound files with this library, as fuzzing seeds:
// make_seeds DIR.
#include <cstdio>
#include <filesystem>
#include <string>

#include "container/cfb/cfb.h"
#include "container/cfb/node.h"
#include "container/cfb/os.h"
#include "container/cfb/writer.h"

namespace {

// MakeTree builds a file through the storage interface, substorages first and then one stream in
// the root, with Put filling each stream. main calls it for several shapes and sizes, then makes
// one more file from a node tree handed straight to the writer. A failed status from the library
// ends in exit status 1.
constexpr uint32_t kMode = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;

bool Put(cfb::IStorage& storage, const std::u16string& name, size_t size) {
  cfb::StreamPtr stream;
  if (storage.CreateStream(name, kMode, &stream) != cfb::S_OK) return false;
  std::string bytes(size, '\0');
  // The low byte of i * 7 + size, so contents vary with the size as well as the position: 60 bytes
  // start 60, 67, 74.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
  uint32_t written = 0;
  return stream->Write(bytes.data(), static_cast<uint32_t>(size), &written) == cfb::S_OK;
}

bool MakeTree(const std::filesystem::path& file, int storages, int streams, size_t size) {
  cfb::StoragePtr root;
  if (cfb::StgCreateDocfile(file, cfb::STGM_CREATE | kMode, &root) != cfb::S_OK) return false;
  for (int s = 0; s < storages; ++s) {
    cfb::StoragePtr sub;
    if (root->CreateStorage(u"Storage" + cfb::Utf8ToName(std::to_string(s)), kMode, &sub) !=
        cfb::S_OK) {
      return false;
    }
    for (int i = 0; i < streams; ++i) {
      // Sizes grow with the index: 60 gives streams of 60, 120 and 180 bytes, 4095 gives 4095 and
      // 8190.
      if (!Put(*sub, u"s" + cfb::Utf8ToName(std::to_string(i)), size * (i + 1))) return false;
    }
  }
  if (!Put(*root, u"Main MetaData Stream", size)) return false;
  return root->Commit(cfb::STGC_OVERWRITE) == cfb::S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: cfb_fuzz_seeds DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Even with no storages, empty.cfb gets one zero-length stream in its root. The first failure
  // skips the files after it.
  bool ok = MakeTree(dir / "empty.cfb", 0, 0, 0) && MakeTree(dir / "mini.cfb", 2, 3, 60) &&
            MakeTree(dir / "cutoff.cfb", 1, 2, 4095) && MakeTree(dir / "big.cfb", 1, 1, 9000) &&
            MakeTree(dir / "wide.cfb", 12, 4, 10);
  // A version 4 file (4096-byte sectors).
  cfb::Node root;
  root.type = cfb::STGTY_ROOT;
  root.name = u"Root Entry";
  auto stream = std::make_shared<cfb::Node>();
  stream->name = u"data";
  stream->data = std::string(5000, 'x');
  // A field apart from data: assigning data does not set it.
  stream->size = stream->data.size();
  root.children.push_back(stream);
  ok = ok && cfb::os::ReplaceFile(dir / "v4.cfb", [&](cfb::os::File& out) {
               return cfb::WriteCompoundFile(root, 4, out);
             }) == cfb::S_OK;
  if (!ok) std::fputs("cfb_fuzz_seeds: could not write the seeds\n", stderr);
  return ok ? 0 : 1;
}
