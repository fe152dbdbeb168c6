// Fuzz target: any bytes as a compound file. Opening, listing, reading every
// stream and rewriting the tree must end cleanly: a status, never a crash,
// a hang or an allocation beyond the input's size.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/node.h"
#include "container/cfb/reader.h"
#include "container/cfb/writer.h"

namespace {

const std::string& InputPath() {
  static const std::string path = "/tmp/cfb_fuzz_" + std::to_string(getpid()) + ".cfb";
  return path;
}

void WalkEverything(cfb::IStorage& root) {
  std::vector<cfb::StoragePtr> pending;
  std::vector<char> buffer;
  auto visit = [&](cfb::IStorage& storage) {
    cfb::EnumPtr list;
    if (storage.EnumElements(&list) != cfb::S_OK) return;
    cfb::STATSTG item;
    while (list->Next(&item) == cfb::S_OK) {
      const uint32_t mode = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
      if (item.type == cfb::STGTY_STREAM) {
        cfb::StreamPtr stream;
        if (storage.OpenStream(item.name, mode, &stream) != cfb::S_OK) continue;
        uint64_t size = 0;
        if (stream->Seek(0, cfb::STREAM_SEEK_END, &size) != cfb::S_OK) continue;
        (void)stream->Seek(0, cfb::STREAM_SEEK_SET, nullptr);
        // In pieces: a damaged size may be far beyond what the file holds,
        // and only the read tells.
        buffer.resize(64 * 1024);
        for (uint64_t at = 0; at < size;) {
          uint32_t read = 0;
          if (stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &read) != cfb::S_OK ||
              read == 0) {
            break;
          }
          at += read;
        }
      } else {
        cfb::StoragePtr sub;
        if (storage.OpenStorage(item.name, mode, &sub) == cfb::S_OK) pending.push_back(sub);
      }
    }
  };
  visit(root);
  while (!pending.empty()) {
    cfb::StoragePtr next = pending.back();
    pending.pop_back();
    visit(*next);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  cfb::StoragePtr root;
  if (cfb::StgOpenStorage(path, cfb::STGM_READ | cfb::STGM_PRIORITY, &root) == cfb::S_OK) {
    WalkEverything(*root);
    root.reset();
    // The writer over the same (possibly damaged) sources, into nowhere.
    std::shared_ptr<cfb::Reader> reader;
    if (cfb::Reader::Open(path, &reader) == cfb::S_OK) {
      cfb::os::File sink(open("/dev/null", O_WRONLY | O_CLOEXEC));
      if (sink.IsOpen()) (void)cfb::WriteCompoundFile(*cfb::BuildNodes(reader), 3, sink);
    }
  }
  std::remove(path.c_str());
  return 0;
}
