// Damaged files read here as the platform's own structured storage (Wine's
// ole32, through ../shared/stg) reads them: the same elements in the same
// order with the same sizes, and each stream either read with the same bytes
// on both sides or failing on both. Skipped where the platform is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "container/stream_io.h"

namespace cfb::testing {
namespace {

const std::filesystem::path kStgDir = std::filesystem::path(ERT_SHARED_DIR) / "stg";

// The command that dumps a file through the platform: the stg wrapper, or
// its dump program run under Wine directly; "" when neither can run. One
// at a time: the first use creates the Wine prefix. The platform loops for
// ever on some damaged files: those are cut off after `seconds`.
std::string PlatformDumpCommand(int seconds = 60) {
  if (!ert_test::ShellSucceeds("command -v wine")) return "";
  const std::string lock = "flock -o /tmp/ert-stg.lock timeout " + std::to_string(seconds) + " ";
  // The built dump program directly (the wrapper checks its build at every
  // call), in the wrapper's prefix; the wrapper where it is not built yet.
  if (std::filesystem::exists(kStgDir / "bin/stgdump.exe")) {
    // A Wine server that stays between the calls, as the wrapper keeps it.
    RunShell(lock +
             "env WINEPREFIX=${STG_WINEPREFIX:-/tmp/wineprefix} wineserver -p30 "
             ">/dev/null 2>&1");
    return lock +
           "env -u DISPLAY WINEDEBUG=-all WINEPREFIX=${STG_WINEPREFIX:-/tmp/wineprefix} wine " +
           ShellQuote(kStgDir / "bin/stgdump.exe") + " ";
  }
  if (std::filesystem::exists(kStgDir / "stg"))
    return lock + ShellQuote(kStgDir / "stg") + " dump ";
  return "";
}

// One element as both sides see it: path, type, size, and for a stream the
// SHA-256 of its bytes or "failed".
using Listing = std::vector<std::string>;

Listing PlatformListing(const std::string& command, const std::filesystem::path& file) {
  int status = -1;
  const std::string dump = RunShell(command + ShellQuote(file) + " 2>/dev/null", &status);
  Listing listing;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line.substr(line.find_first_not_of(' ')));
    std::string path, type, size, content;
    std::getline(fields, path, '\t');
    std::getline(fields, type, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, content, '\t');
    if (type.rfind("ERROR", 0) == 0) continue;  // a listing that failed: no element
    if (type == "stream" && content.rfind("ERROR", 0) == 0) content = "failed";
    if (type == "storage") content = "";
    listing.push_back(path + " " + type + " " + size + " " + content);
  }
  return listing;
}

std::string Sha256(const std::string& bytes, const std::filesystem::path& scratch) {
  WriteFileBytes(scratch, bytes);
  return RunShell("sha256sum " + ShellQuote(scratch) + " | cut -d' ' -f1 | tr -d '\\n'");
}

// A name as the dump writes it: code units that would make a line or a path
// ambiguous as %XX, unpaired surrogates as %uXXXX.
std::string DumpName(std::u16string_view name) {
  std::string out;
  char code[8];
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool paired =
        high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (c < 0x20 || c == 0x7F || c == u'%' || c == u'/' || c == u'\\') {
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned>(c));
      out += code;
    } else if (c >= 0xD800 && c <= 0xDFFF && !paired &&
               !(c >= 0xDC00 && i > 0 && name[i - 1] >= 0xD800 && name[i - 1] <= 0xDBFF)) {
      std::snprintf(code, sizeof code, "%%u%04X", static_cast<unsigned>(c));
      out += code;
    } else if (paired) {
      out += NameToUtf8(name.substr(i, 2));
      ++i;
    } else {
      out += NameToUtf8(name.substr(i, 1));
    }
  }
  return out;
}

// Our walk in the platform's order: depth first, storages before their
// children.
Listing OurListing(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  Listing listing;
  StoragePtr root;
  if (StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root) != S_OK) return {"open failed"};
  std::function<void(IStorage&, const std::string&)> walk = [&](IStorage& storage,
                                                                const std::string& prefix) {
    for (const STATSTG& item : List(storage)) {
      const std::string path = prefix + DumpName(item.name);
      if (item.type != STGTY_STREAM) {
        listing.push_back(path + " storage 0 ");
        StoragePtr sub;
        if (storage.OpenStorage(item.name, STGM_READ | STGM_SHARE_EXCLUSIVE, &sub) == S_OK) {
          walk(*sub, path + "/");
        }
        continue;
      }
      StreamPtr stream;
      std::string bytes;
      const bool read =
          storage.OpenStream(item.name, STGM_READ | STGM_SHARE_EXCLUSIVE, &stream) == S_OK &&
          container::TryReadWholeStream(*stream, &bytes) == S_OK;
      listing.push_back(path + " stream " + std::to_string(item.size) + " " +
                        (read ? Sha256(bytes, scratch) : "failed"));
    }
  };
  walk(*root, "");
  return listing;
}

struct Case {
  const char* name;
  std::function<void(RawFile&)> change;
};

const Case kCases[] = {
    {"ByteOrderMark", [](RawFile& f) { f.bytes[0x1C] = 0; }},
    {"UnknownMajorVersion", [](RawFile& f) { f.bytes[0x1A] = 5; }},
    {"StreamLargerThanTheFile",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(f.EntryId(u"other")) + 0x78, 0x7FFFFFF0); }},
    {"FatSectorOutsideTheFile",
     [](RawFile& f) {
       SetU32(f.bytes, 0x2C, 2);
       SetU32(f.bytes, 0x4C + 4, 0x100000);
     }},
    {"NameLengthFieldTooShort",
     [](RawFile& f) { f.bytes[f.EntryOffset(f.EntryId(u"small")) + 0x40] = 4; }},
    {"ChainsShareSectors",
     [](RawFile& f) {
       SetU32(f.bytes, f.EntryOffset(f.EntryId(u"other")) + 0x74,
              f.entries[f.EntryId(u"big")].start);
     }},
    {"LastSectorCutShort", [](RawFile& f) { f.bytes.resize(f.bytes.size() - 300); }},
    {"ChainShorterThanSize",
     [](RawFile& f) {
       const RawEntry& e = f.entries[f.EntryId(u"big")];
       SetU32(f.bytes, f.SectorOffset(U32(f.bytes, 0x4C)) + 4 * e.start, 0xFFFFFFFE);
     }},
};

TEST(TolerancePlatform, DamagedFilesListAndReadAsOnThePlatform) {
  const std::string command = PlatformDumpCommand();
  if (command.empty()) GTEST_SKIP() << "no Wine with ../shared/stg";
  const Tree good = {{"Sub/", ""},
                     {"Sub/big", Pattern(9000, 1)},
                     {"small", Pattern(100, 2)},
                     {"other", Pattern(5000, 3)}};
  ScratchDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (std::string(c.name) + ".cfb");
    WriteCompoundFile(file, good);
    RawFile raw(ReadFileBytes(file));
    c.change(raw);
    WriteFileBytes(file, raw.bytes);
    const Listing platform = PlatformListing(command, file);
    ASSERT_FALSE(platform.empty()) << "the platform did not open it";
    EXPECT_EQ(OurListing(file, dir / "bytes"), platform);
  }
}

// "path type size", without what was read.
std::string WithoutContent(const std::string& element) {
  return element.substr(0, element.rfind(' '));
}

// Every file of the shared corpus that the platform opens opens here too;
// every element it lists is listed here, and every stream it reads is read
// here (a few more may be: this library is nowhere more strict). The bytes
// of damaged streams may differ (one fuzzed file of the corpus reads
// otherwise); those of the damage cases above are compared.
TEST(TolerancePlatform, CorpusReadsAtLeastAsThePlatformReadsIt) {
  const std::filesystem::path corpus = std::filesystem::path(ERT_SHARED_DIR) / "corpus-malformed";
  const std::string command = PlatformDumpCommand(2);
  if (command.empty() || !std::filesystem::is_directory(corpus)) {
    GTEST_SKIP() << "no Wine with ../shared/stg, or no corpus";
  }
  ScratchDir dir;
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.rfind("LICENSE", 0) == 0 || name == "README.md") continue;
    const Listing platform = PlatformListing(command, entry.path());
    if (platform.empty()) continue;  // refused, or given up on after a time
    Listing ours = OurListing(entry.path(), dir / "bytes");
    std::transform(ours.begin(), ours.end(), ours.begin(), [](const std::string& element) {
      const bool read_stream =
          element.find(" stream ") != std::string::npos &&
          !(element.size() >= 7 && element.compare(element.size() - 7, 7, " failed") == 0);
      return read_stream ? WithoutContent(element) + " read" : element;
    });
    for (const std::string& element : platform) {
      if (element.size() >= 7 && element.compare(element.size() - 7, 7, " failed") == 0) continue;
      // The platform lists an entry that loops back to the root under the
      // file's own path, and cannot open it.
      if (element.find("Z:%5C") != std::string::npos) continue;
      const std::string wanted = element.find(" stream ") != std::string::npos
                                     ? WithoutContent(element) + " read"
                                     : element;
      EXPECT_NE(std::find(ours.begin(), ours.end(), wanted), ours.end())
          << entry.path() << ": " << element;
    }
    ++compared;
  }
  EXPECT_GT(compared, 25);
}

}  // namespace
}  // namespace cfb::testing
