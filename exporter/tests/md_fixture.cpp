/*
 * Turns a plain description of a configuration into a compound file on disk, and supplies the
 * dialog lines and status texts that tests feed in or compare with. WriteMd drives the build: it
 * creates the root, writes the metadata text, then one section for reports and one for
 * processings, then the pictures, and commits last. The metadata text and the storages come from
 * the same entries, so ids match on both sides unless a fixture asks for a mismatch. Metadata,
 * registry and dialog texts are converted to Windows-1251 on the way; other streams are written
 * byte for byte.
 */
#include "exporter/tests/md_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>

#include "container/cfb/cfb.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "container/text.h"

namespace karvel::testing {
namespace {

// Compound file elements have to be opened for exclusive access, so the root and everything under
// it share these flags.
constexpr uint32_t kReadWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;

// Throws instead of recording a test failure, so a test never goes on with a half-built file.
void Require(cfb::HRESULT hr, const std::string& what) {
  if (cfb::Failed(hr)) {
    throw std::runtime_error("fixture: " + what + " failed: " + cfb::StatusName(hr));
  }
}

void AddStream(cfb::IStorage& parent, const std::string& name_utf8, const std::string& bytes) {
  cfb::StreamPtr stream;
  Require(parent.CreateStream(cfb::Utf8ToName(name_utf8), kReadWrite, &stream),
          "create stream " + name_utf8);
  uint32_t written = 0;
  // An empty stream is still written through a valid address, with size 0.
  static const char kNothing = 0;
  Require(stream->Write(bytes.empty() ? &kNothing : bytes.data(),
                        static_cast<uint32_t>(bytes.size()), &written),
          "write " + name_utf8);
}

cfb::StoragePtr AddStorage(cfb::IStorage& parent, const std::string& name_utf8) {
  cfb::StoragePtr storage;
  Require(parent.CreateStorage(cfb::Utf8ToName(name_utf8), kReadWrite, &storage),
          "create storage " + name_utf8);
  return storage;
}

void AddEntry(cfb::IStorage& section, const FixtureEntry& entry) {
  // The id is appended to the prefix as it stands: a report with id 7 lands in Report_Number7, a
  // processing in CalcVar_Number7.
  const cfb::StoragePtr sub =
      AddStorage(section, (entry.report ? "Report_Number" : "CalcVar_Number") + entry.id);
  AddStream(*sub, "Container.Contents", R"({"WorkBookContainer","WorkBook","WorkBook",""})");
  for (const FixtureStream& stream : entry.top_streams) AddStream(*sub, stream.name, stream.bytes);
  const cfb::StoragePtr work_book = AddStorage(*sub, "WorkBook");
  // A cleared flag leaves the stream out altogether, which is a different case from a stream with
  // empty text.
  if (entry.has_registry) AddStream(*work_book, "Container.Contents", Cp(entry.registry));
  if (entry.has_dialog) AddStream(*work_book, "Dialog Stream", Cp(entry.dialog));
  for (const FixtureStream& stream : entry.work_book_streams) {
    AddStream(*work_book, stream.name, stream.bytes);
  }
}

// Collects the entries of one kind first, because the last one needs different punctuation. With
// ids 1 and 2, the line of 1 ends in "}," and the line of 2 in "}},", where the second brace
// closes the list. Entries without a sub-storage are listed too.
void AddEntryLines(std::string& text, const MdFixture& fixture, bool reports) {
  std::vector<const FixtureEntry*> kind;
  for (const FixtureEntry& entry : fixture.entries) {
    if (entry.report == reports) kind.push_back(&entry);
  }
  const std::string tag = reports ? "ReportList" : "CalcVars";
  // An empty kind still leaves its tag in the text, as {"CalcVars"}.
  if (kind.empty()) {
    text += "{\"" + tag + "\"},\r\n";
    return;
  }
  text += "{\"" + tag + "\",\r\n";
  for (size_t i = 0; i < kind.size(); ++i) {
    text += "{\"" + kind[i]->id + "\",\"" + kind[i]->name + "\",\"\",\"\"}";
    text += i + 1 == kind.size() ? "}," : ",";
    text += "\r\n";
  }
}

}  // namespace

std::string DefaultRegistry() {
  return R"({"Container.Contents",{"DialogEditor","Dialog Stream","Dialog Form",""},)"
         R"({"TextDocument","MD Programm text","Module text",""}})";
}

std::string WithLengthPrefix(const std::string& text_cp1251) {
  std::string bytes(1, '\xFF');
  const size_t size = text_cp1251.size();
  // Size 300 is written as FF 2C 01, low byte first. A size of exactly 65535 takes the long form,
  // since FF FF in the short field announces a four-byte length: FF FF FF, then FF FF 00 00.
  if (size < 0xFFFF) {
    bytes.push_back(static_cast<char>(size & 0xFF));
    bytes.push_back(static_cast<char>(size >> 8));
  } else {
    bytes += "\xFF\xFF";
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(size >> shift));
  }
  return bytes + text_cp1251;
}

std::string MetadataBytes(const MdFixture& fixture) {
  // Raw bytes go out untouched, with no conversion, prefix or closing zero, so a test can supply
  // damaged metadata.
  if (!fixture.metadata_bytes.empty()) return fixture.metadata_bytes;
  std::string text = "{\r\n{\"MainDataContDef\",\"12\",\"10011\",\"7120\"},\r\n{\"TaskItem\",\r\n";
  text +=
      "{\"1\",\"" + fixture.config_name + "\",\"\",\"\",\"\",\"1\",\"0\",\"0\",\"1\",\"0\"}},\r\n";
  text += "{\"Consts\"},\r\n";
  AddEntryLines(text, fixture, true);
  text += "{\"CJ\"},\r\n{\"Calendars\"},\r\n";
  AddEntryLines(text, fixture, false);
  text += "{\"Groups\"},\r\n{\"Document Streams\"},\r\n{\"CRC\",\"12345\"}}\r\n";
  // Conversion comes before the prefix because the length counts Windows-1251 bytes: "Тестовая" is
  // 8 there but 16 in UTF-8. The closing zero byte lies outside the counted length.
  return WithLengthPrefix(Cp(text)) + std::string(1, '\0');
}

void DeclareStreamSize(const std::filesystem::path& file, const std::u16string& name,
                       uint32_t size) {
  cfb::testing::RawFile raw(ReadFileBytes(file));
  // Offset 0x78 of a directory entry holds the low 32 bits of the stream size. Only these four
  // bytes change; the sector chain stays as it was.
  cfb::testing::SetU32(raw.bytes, raw.EntryOffset(raw.EntryId(name)) + 0x78, size);
  WriteFileBytes(file, raw.bytes);
}

void WriteMd(const std::filesystem::path& file, const MdFixture& fixture) {
  cfb::StoragePtr root;
  Require(cfb::StgCreateDocfile(file, cfb::STGM_CREATE | kReadWrite, &root),
          "create " + file.string());
  {
    const cfb::StoragePtr metadata = AddStorage(*root, "Metadata");
    AddStream(*metadata, "Main MetaData Stream", MetadataBytes(fixture));
    AddStream(*metadata, "Container.Contents", "{\"Container.Contents\"}");
  }
  // Both sections are created even when no entry belongs to them. Entries without a sub-storage
  // are passed over here, though the metadata text names them.
  for (const bool reports : {true, false}) {
    const cfb::StoragePtr section = AddStorage(*root, reports ? "Report" : "CalcVar");
    AddStream(*section, "Container.Contents", "{\"Container.Contents\"}");
    for (const FixtureEntry& entry : fixture.entries) {
      if (entry.report == reports && entry.has_sub_storage) AddEntry(*section, entry);
    }
  }
  // Without the Picture storage, the fixture's pictures and picture sub-storages are ignored.
  if (fixture.has_picture_storage) {
    const cfb::StoragePtr pictures = AddStorage(*root, "Picture");
    for (const FixtureStream& picture : fixture.pictures) {
      AddStream(*pictures, picture.name, picture.bytes);
    }
    for (const std::string& name : fixture.picture_sub_storages) AddStorage(*pictures, name);
  }
  Require(root->Commit(cfb::STGC_DEFAULT), "commit " + file.string());
}

std::string Cp(const std::string& utf8) { return container::Utf8ToCp1251(utf8); }

// The four trailing spaces belong to the expected text, here and in the two status lines below.
std::string StatusOf(const std::filesystem::path& file) { return file.string() + "    "; }

std::string FinalStatus(int count) {
  return "Выгружено " + std::to_string(count) + " отчетов(обработок)    ";
}

std::string StoppedStatus(int count, int planned) {
  return "Остановлено: выгружено " + std::to_string(count) + " из " + std::to_string(planned) +
         " отчетов(обработок)    ";
}

std::string PlainDialogLine(const std::string& caption) {
  return "{\"Static\",\"STATIC\",\"" + caption + "\",\"1\",\"2\"},\r\n";
}

std::string MaskedFieldLine(char type_letter) {
  return std::string("{\"Field\",\"BMASKED\",\"0\",\"") + type_letter + "\",\"10\",\"0\"},\r\n";
}

std::string PictureLine(const std::string& kind, const std::string& value) {
  std::string line = "{\"Ctrl\",\"" + kind + "\"";
  // The kind is value 2 and the loop fills values 3 to 40 with their own positions, which puts the
  // given value at 41.
  for (int i = 3; i <= 40; ++i) line += ",\"" + std::to_string(i) + "\"";
  return line + ",\"" + value + "\",\"tail\"},\r\n";
}

std::string StreamBytes(const ElementTree& tree, const std::string& path) {
  if (tree.count(path) == 0) {
    // Records the failure without throwing, so the rest of the test still runs.
    ADD_FAILURE() << "no stream " << path;
    return "";
  }
  return tree.at(path);
}

}  // namespace karvel::testing
