/*
 * Copies a compound file's tree into a folder, has stg build a new file from it, and keeps a key
 * beside the result so that an unchanged tree and tool need no second build. The folder writer and
 * the digest share one way through the tree: Walk lists a storage, and the visitor opens each
 * child and calls its own function again for a sub-storage. The digest of the source tree and the
 * description of the tool together make the key, so both must come out the same from run to run.
 */
#include "bench/gen/platform_written.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench/gen/measure.h"
#include "container/cfb/cfb.h"
#include "container/cfb/utf8.h"
#include "container/error.h"
#include "container/stream_io.h"

namespace gen {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a: xor first, then multiply, wrapping at 64 bits. The cast keeps bytes from 0x80 up from
// being sign-extended into the upper bits.
void Fold(uint64_t& digest, std::string_view bytes) {
  for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * kFnvPrime;
}

// Folds all eight bytes in the machine's own byte order, so digests compare only between machines
// of the same order.
void FoldNumber(uint64_t& digest, uint64_t value) {
  Fold(digest, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

// The file name stg build reads back as exactly these code units.
std::string SpecName(std::u16string_view name) {
  std::string out;
  char escape[8];
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    // A surrogate pair becomes one code point, and its second unit is skipped: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
      cfb::utf8::Append(0x10000 + ((unit - 0xD800u) << 10) + (name[i + 1] - 0xDC00u), out);
      ++i;
    } else if (high || low) {
      std::snprintf(escape, sizeof escape, "%%u%04X", static_cast<unsigned>(unit));
      // '%' is escaped too, or a name that holds a literal "%2F" would be read back as a slash.
      // "A/B" becomes "A%2FB".
      out += escape;
    } else if (unit < 0x20 || unit == 0x7F || unit == '%' || unit == '/' || unit == '\\') {
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(unit));
      out += escape;
    } else {
      cfb::utf8::Append(unit, out);
    }
  }
  return out;
}

// Calls visit(storage, child) for every element below storage, depth
// first, each storage's children in listing order.
template <typename Visit>
void Walk(cfb::IStorage& storage, const Visit& visit) {
  // Lists the direct children only; going deeper is left to the visitor. The listing is read to
  // its end before the first visit, so no child is opened while the enumeration is still running.
  cfb::EnumPtr elements;
  container::Check(storage.EnumElements(&elements), storage, "list storage");
  std::vector<cfb::STATSTG> children;
  for (cfb::STATSTG stat; elements->Next(&stat) == cfb::S_OK;) children.push_back(stat);
  for (const cfb::STATSTG& child : children) visit(storage, child);
}

void WriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in its failed state, so this one test after the flush
  // covers all three steps.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

void SpecOf(cfb::IStorage& storage, const fs::path& folder) {
  // Made before the children are listed, so that an empty storage still leaves a folder.
  fs::create_directories(folder);
  Walk(storage, [&](cfb::IStorage& parent, const cfb::STATSTG& child) {
    const fs::path path = folder / SpecName(child.name);
    if (child.type == cfb::STGTY_STORAGE) {
      cfb::StoragePtr sub;
      container::Check(parent.OpenStorage(child.name, cfb::STGM_SHARE_EXCLUSIVE, &sub), parent,
                       child.name, "open storage");
      SpecOf(*sub, path);
    } else {
      cfb::StreamPtr stream;
      container::Check(parent.OpenStream(child.name, cfb::STGM_SHARE_EXCLUSIVE, &stream), parent,
                       child.name, "open stream");
      WriteFile(path, container::ReadWholeStream(*stream));
    }
  });
}

// Lengths are folded ahead of names and contents so that bytes cannot shift from one to the other
// unnoticed. The result depends on the listing order of the children.
void DigestOf(cfb::IStorage& storage, uint64_t& digest) {
  Walk(storage, [&](cfb::IStorage& parent, const cfb::STATSTG& child) {
    FoldNumber(digest, child.type);
    FoldNumber(digest, child.name.size());
    Fold(digest, cfb::NameToUtf8(child.name));
    if (child.type == cfb::STGTY_STORAGE) {
      cfb::StoragePtr sub;
      container::Check(parent.OpenStorage(child.name, cfb::STGM_SHARE_EXCLUSIVE, &sub), parent,
                       child.name, "open storage");
      DigestOf(*sub, digest);
      // Without this mark, a storage A holding B and C would fold the same as A holding B with C
      // as its sibling.
      FoldNumber(digest, 0xFFFFFFFFu);  // the storage's end
    } else {
      cfb::StreamPtr stream;
      container::Check(parent.OpenStream(child.name, cfb::STGM_SHARE_EXCLUSIVE, &stream), parent,
                       child.name, "open stream");
      const std::string bytes = container::ReadWholeStream(*stream);
      FoldNumber(digest, bytes.size());
      Fold(digest, bytes);
    }
  });
}

cfb::StoragePtr OpenForReading(const fs::path& file) {
  cfb::StoragePtr root;
  container::Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
                   "open compound file");
  return root;
}

// What the stg of this build is: its path and the times of its sources, so
// that a changed tool writes the file again.
std::string StgKey(const fs::path& stg) {
  // Errors are collected here rather than thrown: a missing src folder adds no sources, and a time
  // that cannot be read counts as 0.
  std::error_code error;
  const fs::path tool = fs::weakly_canonical(stg, error);
  std::ostringstream key;
  key << "stg " << tool.string();
  std::vector<fs::path> sources = {tool};
  for (const fs::directory_entry& entry :
       fs::directory_iterator(tool.parent_path() / "src", error)) {
    sources.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the key equal between runs.
  std::sort(sources.begin(), sources.end());
  for (const fs::path& source : sources) {
    const auto time = fs::last_write_time(source, error);
    key << ' ' << source.filename().string() << '@'
        << (error ? 0 : time.time_since_epoch().count());
  }
  return key.str();
}

// A file that cannot be opened reads as empty text, which never equals a key, so a missing key
// file leads to a new build.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The string behind why must exist; it is set only when the result is false.
bool CanRunStg(const fs::path& stg, std::string* why) {
  if (access(stg.c_str(), X_OK) != 0) {
    *why = "no stg tool at " + stg.string();
    return false;
  }
  const ChildRun probe = RunChild(
      {"sh", "-c",
       "command -v wine && test -x /usr/lib/wine/wine64 && command -v x86_64-w64-mingw32-g++ && "
       "command -v make && command -v flock"});
  if (probe.exit_status != 0) {
    *why = "no Wine (wine, wine64), mingw-w64, make or flock installed (" + stg.string() +
           " setup installs them)";
    return false;
  }
  return true;
}

void WriteSpecFolder(const fs::path& file, const fs::path& spec) {
  const cfb::StoragePtr root = OpenForReading(file);
  SpecOf(*root, spec);
}

uint64_t TreeDigest(const fs::path& file) {
  const cfb::StoragePtr root = OpenForReading(file);
  uint64_t digest = kFnvOffset;
  DigestOf(*root, digest);
  return digest;
}

PlatformBuild WriteThroughPlatform(const fs::path& stg, const fs::path& from, const fs::path& to) {
  char digest[32];
  std::snprintf(digest, sizeof digest, "%016llx",
                static_cast<unsigned long long>(TreeDigest(from)));
  const std::string key = std::string("tree ") + digest + "\n" + StgKey(stg) + "\n";
  const fs::path key_file = to.string() + ".key";
  if (fs::is_regular_file(to) && ReadText(key_file) == key) return PlatformBuild::kReused;

  // The key goes first and comes back last: a build cut short is never
  // taken for a whole one.
  fs::remove(key_file);
  const fs::path spec = to.string() + ".spec";
  const fs::path part = to.string() + ".part";
  const fs::path log = to.string() + ".log";
  // Leftovers of an earlier run must go: old elements would mix into the new tree, and an old
  // .part file would pass for this run's output below.
  fs::remove_all(spec);
  fs::remove(part);
  WriteSpecFolder(from, spec);
  // One stg at a time: its first use makes the Wine prefix, which parallel
  // runs must not race on.
  const ChildRun run = RunChild(
      {"flock", "-o", "/tmp/ert-stg.lock", stg.string(), "build", spec.string(), part.string()},
      log);
  fs::remove_all(spec);
  // Exit status 0 is not enough by itself, the output must exist too. On failure the log stays on
  // disk, and its text goes into the exception.
  if (run.exit_status != 0 || !fs::is_regular_file(part)) {
    throw std::runtime_error("\"" + stg.string() + " build\" of " + from.string() +
                             " failed (exit status " + std::to_string(run.exit_status) + "):\n" +
                             ReadText(log));
  }
  fs::remove(log);
  // The .part file lies in the same folder as the target, so the rename replaces an older result
  // in one step and never shows a half-written one.
  fs::rename(part, to);
  WriteFile(key_file, key);
  return PlatformBuild::kWritten;
}

}  // namespace gen
