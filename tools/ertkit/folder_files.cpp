#include "tools/ertkit/folder_files.h"

#include <fstream>
#include <iterator>

#include "container/error.h"
#include "tools/ertkit/unpack_manifest.h"

namespace ertkit {

namespace fs = std::filesystem;

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw container::Error("Cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw container::Error("Cannot read " + path.string());
  return bytes;
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw container::Error("Cannot write " + path.string());
}

fs::path ManifestFile(const fs::path& dir) { return dir / kUnpackFolder / "manifest"; }
fs::path LayoutFile(const fs::path& dir) { return dir / kUnpackFolder / "layout"; }

}  // namespace ertkit
