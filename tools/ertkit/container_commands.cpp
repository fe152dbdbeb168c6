// tree, cat: the compound-file library on the command line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/element_walk.h"

namespace ertkit {
namespace {

using container::Check;
using container::PathFromUtf8;

// Both commands open the file here. The file and the action go to Check with the result code, so a
// failure can be reported with what was being tried.
cfb::StoragePtr OpenForReading(const std::filesystem::path& file) {
  cfb::StoragePtr root;
  Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
        "open compound file");
  return root;
}

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;

void PrintTree(const cfb::StoragePtr& root) {
  WalkElements(root, cfb::NameToUtf8, SIZE_MAX,
               [](cfb::IStorage&, const cfb::STATSTG& child, const std::string& path) {
                 // Each element gives one line of three tab-separated fields. Whatever is not a
                 // stream is printed as a storage with size 0, so the field count stays the same.
                 if (child.type == cfb::STGTY_STREAM) {
                   std::printf("%s\tstream\t%llu\n", path.c_str(),
                               static_cast<unsigned long long>(child.size));
                 } else {
                   std::printf("%s\tstorage\t0\n", path.c_str());
                 }
               });
}

}  // namespace

int Tree(const Args& args) {
  const CommandLine line = ParseCommandLine("tree", args, 1, 1);
  // A set exit status ends the command before any operand is read.
  if (line.exit) return *line.exit;
  cfb::StoragePtr root = OpenForReading(PathFromUtf8(line.operands[0]));
  PrintTree(root);
  return 0;
}

// Goes down the path one name at a time: each name before a slash is opened as a storage inside
// the previous one, and the last name as a stream. A path without a slash names a stream in the
// root.
int Cat(const Args& args) {
  const CommandLine line = ParseCommandLine("cat", args, 2, 2);
  if (line.exit) return *line.exit;
  cfb::StoragePtr root = OpenForReading(PathFromUtf8(line.operands[0]));
  cfb::StoragePtr storage = root;  // the root stays open: its release ends the children
  const std::string& path = line.operands[1];
  size_t begin = 0;
  for (;;) {
    const size_t slash = path.find('/', begin);
    // For "Data/Text" the first round has begin 0 and slash 4 and takes "Data"; the second has
    // begin 5 and no slash, and substr cuts the huge count down to the remaining "Text".
    const std::u16string name = cfb::Utf8ToName(path.substr(begin, slash - begin));
    if (slash == std::string::npos) {
      cfb::StreamPtr stream;
      Check(storage->OpenStream(name, kRead, &stream), *storage, name, "open stream");
      const std::string bytes = container::ReadWholeStream(*stream);
      // The length is passed explicitly, so zero bytes in the stream are written too, and no line
      // end is added.
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      return std::fflush(stdout) == 0 ? kExitDone : kExitStopped;
    }
    cfb::StoragePtr sub;
    Check(storage->OpenStorage(name, kRead, &sub), *storage, name, "open storage");
    storage = sub;
    begin = slash + 1;
  }
}

}  // namespace ertkit
