// ertkit show FILE: the whole compound file as one text, the same for the
// same file on every run and system: what git's textconv wants. Elements
// come depth first in listing order, as tree lists them; one stream's bytes
// are held at a time and its lines written before the next is read.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/element_walk.h"
#include "tools/ertkit/shown_element.h"

namespace ertkit {
namespace {

using container::Check;

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr size_t kMaxDepth = 256;  // far beyond any real file; a deeper one is damaged

void Write(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    throw container::Error("standard output: " + std::string(std::strerror(errno)));
  }
}

std::array<uint8_t, 16> ClassOf(const cfb::STATSTG& stat) {
  std::array<uint8_t, 16> clsid;
  std::memcpy(clsid.data(), stat.clsid.bytes, 16);
  return clsid;
}

void ShowTree(const cfb::StoragePtr& root) {
  cfb::STATSTG stat;
  Write(
      ShownStorage("", root->Stat(&stat) == cfb::S_OK ? ClassOf(stat) : std::array<uint8_t, 16>{}));
  WalkElements(root, ShownName, kMaxDepth,
               [](cfb::IStorage& parent, const cfb::STATSTG& child, const std::string& path) {
                 if (child.type != cfb::STGTY_STREAM) {
                   Write(ShownStorage(path, ClassOf(child)));
                   return;
                 }
                 cfb::StreamPtr stream;
                 Check(parent.OpenStream(child.name, kRead, &stream), parent, child.name,
                       "open stream");
                 Write(ShownStream(path, child.name, container::ReadWholeStream(*stream)));
               });
}

}  // namespace

int Show(const Args& args) {
  const CommandLine line = ParseCommandLine("show", args, 1, 1);
  if (line.exit) return *line.exit;
  ShowTree(OpenElementTree(container::PathFromUtf8(line.operands[0])));
  if (std::fflush(stdout) != 0) {
    throw container::Error("standard output: " + std::string(std::strerror(errno)));
  }
  return kExitDone;
}

}  // namespace ertkit
