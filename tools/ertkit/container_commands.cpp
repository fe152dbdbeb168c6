// tree, cat, pack, unpack: the compound-file library on the command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/utf8_path.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_path.h"

namespace ertkit {
namespace {

using container::Check;
using container::PathFromUtf8;

bool Usage(const Args& args, size_t count, const char* usage) {
  if (args.size() == count) return true;
  std::fprintf(stderr, "usage: ertkit %s\n", usage);
  return false;
}

cfb::StoragePtr OpenForReading(const std::filesystem::path& file) {
  cfb::StoragePtr root;
  Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
        "open compound file");
  return root;
}

std::vector<cfb::STATSTG> Children(cfb::IStorage& storage) {
  cfb::EnumPtr list;
  Check(storage.EnumElements(&list), storage, "list storage");
  std::vector<cfb::STATSTG> children;
  cfb::STATSTG item;
  while (list->Next(&item) == cfb::S_OK) children.push_back(item);
  return children;
}

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;

// One storage being walked: its open handle, its children and the next one.
// The walks below keep a stack of these instead of recursing, so that a file
// nested as deep as it likes cannot exhaust the stack.
struct Level {
  cfb::StoragePtr storage;
  std::vector<cfb::STATSTG> children;
  size_t next = 0;
  size_t path_length = 0;  // of the walk's path text before this level
};

void PrintTree(const cfb::StoragePtr& root) {
  std::string path;  // one text for the whole walk: memory linear in depth
  std::vector<Level> levels;
  levels.push_back({root, Children(*root), 0, 0});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.children.size()) {
      path.resize(level.path_length);
      levels.pop_back();
      continue;
    }
    const cfb::STATSTG& child = level.children[level.next++];
    const size_t length = path.size();
    path += cfb::NameToUtf8(child.name);
    if (child.type == cfb::STGTY_STREAM) {
      std::printf("%s\tstream\t%llu\n", path.c_str(), static_cast<unsigned long long>(child.size));
      path.resize(length);
      continue;
    }
    std::printf("%s\tstorage\t0\n", path.c_str());
    cfb::StoragePtr sub;
    Check(level.storage->OpenStorage(child.name, kRead, &sub), *level.storage, child.name,
          "open storage");
    path += '/';
    std::vector<cfb::STATSTG> children = Children(*sub);
    levels.push_back({std::move(sub), std::move(children), 0, length});
  }
}

void UnpackStorage(const cfb::StoragePtr& root, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::vector<std::pair<Level, std::filesystem::path>> levels;
  levels.push_back({{root, Children(*root), 0, 0}, dir});
  while (!levels.empty()) {
    auto& [level, folder] = levels.back();
    if (level.next == level.children.size()) {
      levels.pop_back();
      continue;
    }
    const cfb::STATSTG& child = level.children[level.next++];
    cfb::IStorage& storage = *level.storage;
    const std::filesystem::path target = folder / PathFromUtf8(EncodeElementName(child.name));
    if (child.type == cfb::STGTY_STREAM) {
      cfb::StreamPtr stream;
      Check(storage.OpenStream(child.name, kRead, &stream), storage, child.name, "open stream");
      const std::string bytes = container::ReadWholeStream(*stream);
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) throw container::Error("Cannot write " + container::PathToUtf8(target));
      continue;
    }
    cfb::StoragePtr sub;
    Check(storage.OpenStorage(child.name, kRead, &sub), storage, child.name, "open storage");
    std::filesystem::create_directories(target);
    std::vector<cfb::STATSTG> children = Children(*sub);
    levels.push_back({{std::move(sub), std::move(children), 0, 0}, target});
  }
}

void PackFolder(const std::filesystem::path& dir, cfb::IStorage& storage) {
  std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(dir),
                                                        {});
  for (const auto& entry : entries) {
    const std::u16string name = DecodeElementName(container::PathToUtf8(entry.path().filename()));
    if (entry.is_directory()) {
      cfb::StoragePtr sub;
      Check(storage.CreateStorage(name, kWrite, &sub), storage, name, "create storage");
      PackFolder(entry.path(), *sub);
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) throw container::Error("Cannot read " + container::PathToUtf8(entry.path()));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cfb::StreamPtr stream;
    Check(storage.CreateStream(name, kWrite, &stream), storage, name, "create stream");
    container::WriteWholeStream(*stream, bytes);
  }
}

}  // namespace

int Tree(const Args& args) {
  if (!Usage(args, 1, "tree FILE")) return 2;
  cfb::StoragePtr root = OpenForReading(PathFromUtf8(args[0]));
  PrintTree(root);
  return 0;
}

int Cat(const Args& args) {
  if (!Usage(args, 2, "cat FILE PATH")) return 2;
  cfb::StoragePtr root = OpenForReading(PathFromUtf8(args[0]));
  cfb::StoragePtr storage = root;  // the root stays open: its release ends the children
  const std::string& path = args[1];
  size_t begin = 0;
  for (;;) {
    const size_t slash = path.find('/', begin);
    const std::u16string name = cfb::Utf8ToName(path.substr(begin, slash - begin));
    if (slash == std::string::npos) {
      cfb::StreamPtr stream;
      Check(storage->OpenStream(name, kRead, &stream), *storage, name, "open stream");
      const std::string bytes = container::ReadWholeStream(*stream);
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    cfb::StoragePtr sub;
    Check(storage->OpenStorage(name, kRead, &sub), *storage, name, "open storage");
    storage = sub;
    begin = slash + 1;
  }
}

int Pack(const Args& args) {
  if (!Usage(args, 2, "pack DIR FILE")) return 2;
  const std::filesystem::path dir = PathFromUtf8(args[0]);
  const std::filesystem::path file = PathFromUtf8(args[1]);
  if (!std::filesystem::is_directory(dir)) throw container::Error(args[0] + ": not a folder");
  cfb::StoragePtr root;
  Check(cfb::StgCreateDocfile(file, cfb::STGM_CREATE | kWrite, &root), file, "",
        "create compound file");
  PackFolder(dir, *root);
  Check(root->Commit(cfb::STGC_OVERWRITE), file, "", "write compound file");
  return 0;
}

int Unpack(const Args& args) {
  if (!Usage(args, 2, "unpack FILE DIR")) return 2;
  cfb::StoragePtr root = OpenForReading(PathFromUtf8(args[0]));
  UnpackStorage(root, PathFromUtf8(args[1]));
  return 0;
}

}  // namespace ertkit
