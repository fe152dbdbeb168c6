/*
 * Reads and writes whole files as raw bytes, raising container::Error when a step fails, and
 * builds the paths of the unpacker's two records, which share one subfolder of the unpacked
 * folder.
 */
#include "tools/ertkit/folder_files.h"

#include <fstream>

#include "container/cfb/os.h"
#include "container/error.h"
#include "tools/ertkit/unpack_manifest.h"

namespace ertkit {

namespace fs = std::filesystem;

std::string ReadFileBytes(const fs::path& path) {
  // Opened without waiting: a FIFO or a device is refused, not read.
  cfb::os::File in;
  container::Check(cfb::os::OpenForReading(path, &in), path, "", "open");
  uint64_t size = 0;
  container::Check(cfb::os::FileSize(in, &size), path, "", "read file");
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  container::Check(cfb::os::ReadAt(in, 0, bytes.data(), bytes.size(), &got), path, "", "read file");
  // If fewer bytes came than FileSize announced, the rest of the buffer would stay as NULs at the
  // end of the result.
  bytes.resize(got);
  return bytes;
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state that flush does not clear, so this
  // one test covers all three steps.
  if (!out.flush()) throw container::Error("Cannot write " + path.string());
}

fs::path ManifestFile(const fs::path& dir) { return dir / kUnpackFolder / "manifest"; }
fs::path LayoutFile(const fs::path& dir) { return dir / kUnpackFolder / "layout"; }

}  // namespace ertkit
