// Test configurations built with our compound-file writer: a 1Cv7.MD with
// "Metadata/Main MetaData Stream", "Report" and "CalcVar" (one sub-storage
// per entry plus one further element each) and "Picture"; and readers that
// give back a compound file's whole tree, through our library and through
// Python olefile, for comparing exported files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/compound_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/olefile.h"
#include "tests/support/scratch_dir.h"

namespace karvel::testing {

// A stream to create: name in UTF-8, raw bytes.
struct FixtureStream {
  std::string name;
  std::string bytes;
};

// WorkBook's "Container.Contents" as 1C writes it for a report with a dialog.
std::string DefaultRegistry();

// One built-in report or processing. Texts are UTF-8 and written as
// Windows-1251.
struct FixtureEntry {
  bool report = true;
  std::string id;
  std::string name;
  std::string dialog = "";                            // "Dialog Stream" in WorkBook
  std::string registry = DefaultRegistry();           // WorkBook's "Container.Contents"
  std::vector<FixtureStream> work_book_streams = {};  // further streams of WorkBook
  std::vector<FixtureStream> top_streams = {};        // further top-level streams
  bool has_sub_storage = true;                        // false: listed in the metadata text only
  bool has_registry = true;  // false: WorkBook without "Container.Contents"
  bool has_dialog = true;    // false: WorkBook without "Dialog Stream"
};

struct MdFixture {
  std::string config_name = "Тестовая";
  std::vector<FixtureEntry> entries;
  bool has_picture_storage = true;
  std::vector<FixtureStream> pictures;
  std::vector<std::string> picture_sub_storages;  // elements of Picture that are storages
  // When not empty: the raw bytes of "Main MetaData Stream" instead of the
  // text made from the entries.
  std::string metadata_bytes;
};

// The metadata text of a fixture (Windows-1251, CR LF), with its length prefix.
std::string MetadataBytes(const MdFixture& fixture);
// A length-prefixed stream as the platform writes Main MetaData Stream.
std::string WithLengthPrefix(const std::string& text_cp1251);

// Writes the fixture as a compound file (replacing the file).
void WriteMd(const std::filesystem::path& file, const MdFixture& fixture);
// Patches the size field of the directory entry `name` (the first of that
// name) in the file, by hand: the damage of a stream that declares more
// bytes than its chain holds.
void DeclareStreamSize(const std::filesystem::path& file, const std::u16string& name,
                       uint32_t size);

// The Windows-1251 bytes of a UTF-8 text.
std::string Cp(const std::string& utf8);

// Karvel's status line for an exported file, at the end of a run that
// exported `count` files, and at the end of one stopped after `count` of the
// `planned` files.
std::string StatusOf(const std::filesystem::path& file);
std::string FinalStatus(int count);
std::string StoppedStatus(int count, int planned);

// Dialog lines (each ends with CR LF).
std::string PlainDialogLine(const std::string& caption);
// A masked input field of a type letter: A, C, K, P, E, B, O and T bind the
// dialog to the configuration's metadata; any other letter (N, S, D) does not.
std::string MaskedFieldLine(char type_letter);
// A control line of the given kind (PICTURE, BUTTON, TABLE) whose 41st value
// is `value`. A value of decimal digits n (1 to 2147483647) refers to the
// picture element "__Picture." + n in 8 upper-case hex digits ("26" refers to
// __Picture.0000001A); any other value refers to nothing. Note that pictures
// stage in listing order (shorter names first, then by upper-cased name), not
// in the order the fixture lists them.
std::string PictureLine(const std::string& kind, const std::string& value);

using ert_test::ElementTree;
using ert_test::ReadCompoundFile;
using ert_test::ReadTreeWithOlefile;

// The bytes of the stream at `path`, or "" with a test failure.
std::string StreamBytes(const ElementTree& tree, const std::string& path);

using ert_test::ReadFileBytes;
using ert_test::WriteFileBytes;

using TempDir = ert_test::ScratchDir;

}  // namespace karvel::testing
