// The platform's answers to sequences of storage calls, one row per case:
// each step names the status it must return, then the file's tree (or its
// unchanged bytes) is checked after every handle is gone.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "container/cfb/tests/cfb_test_util.h"

namespace cfb::testing {
namespace {

// Runs small scripts of storage calls against a fresh copy of one base file and compares every
// status, then what is left on disk. Each row's steps are split into lines and words; the
// interpreter turns a line into one library call and keeps the resulting handles under labels, so
// later lines can use them. All handles are released before the files are read, since direct
// changes arrive only then. In a row, the status comes first on each line, "unchanged" means byte
// for byte, and a null second tree means the second file isn't looked at.
struct Case {
  const char* name;
  const char* steps;     // lines "STATUS command args"
  const char* expected;  // "path=content" per line ("path/" for storages), or "unchanged"
  const char* expected2 = nullptr;  // the second file's tree, when a step made one
};

// The file every case starts from.
const Tree kBase = {
    {"Alpha/", ""}, {"Alpha/inner", "in"}, {"Alpha/Deep/", ""},         {"Alpha/Deep/leaf", "lf"},
    {"B", "bee"},   {"Gallery", "g"},      {"Container.Contents", "cc"}};

// Modes are hexadecimal STGM flags: 0x2 read-write, 0x10 share exclusive, 0x1000 create, 0x10000
// transacted, 0x40000 priority. So 0x1012 replaces an existing element, where 0x12 is refused. The
// rows pin when changes reach the file: a direct root writes at release, a transacted one only
// what was committed, which is why "Late", made after the commit, is absent. Handles below a
// reverted, released or destroyed storage answer STG_E_REVERTED. Copying Alpha into its own Deep
// adds the leaf and inner it had at the start, once, and doesn't descend into the copy.
const Case kCases[] = {
    {"ListsShorterNamesFirstThenUpperCased",
     "S_OK open 0x40000\n"
     "S_OK list root B,Alpha,Gallery,Container.Contents\n"
     "S_OK cstream_none\n",
     "unchanged"},
    {"LookupIgnoresLetterCase",
     "S_OK open 0x40000\n"
     "S_OK ostream root b 0x10 s\n"
     "S_OK read s bee\n"
     "S_OK ostorage root ALPHA 0x10 a\n"
     "S_OK ostream a INNER 0x10 t\n"
     "S_OK read t in\n",
     "unchanged"},
    {"TakenNameInAnyCaseIsRefusedWithoutCreate",
     "S_OK open 0x12\n"
     "STG_E_FILEALREADYEXISTS cstream root b 0x12\n"
     "STG_E_FILEALREADYEXISTS cstorage root aLPHA 0x12\n"
     "STG_E_FILEALREADYEXISTS cstream root gallery 0x12\n",
     "unchanged"},
    {"CreateModeReplacesTheOldElement",
     "S_OK open 0x12\n"
     "S_OK cstream root alpha 0x1012 s\n"
     "S_OK write s new\n"
     "S_OK cstorage root b 0x1012 b\n",
     "Container.Contents=cc\nGallery=g\nalpha=new\nb/\n"},
    {"InvalidNewNamesAreRefused",
     "S_OK open 0x12\n"
     "STG_E_INVALIDNAME cstream root a/b 0x12\n"
     "STG_E_INVALIDNAME cstream root a\\b 0x12\n"
     "STG_E_INVALIDNAME cstorage root a:b 0x12\n"
     "STG_E_INVALIDNAME cstream root a!b 0x12\n"
     "STG_E_INVALIDNAME cstream root 0123456789012345678901234567890x 0x12\n"
     "S_OK cstream root 012345678901234567890123456789x 0x12\n",
     "Alpha/\nAlpha/Deep/\nAlpha/Deep/leaf=lf\nAlpha/inner=in\nB=bee\nContainer.Contents=cc\n"
     "Gallery=g\n012345678901234567890123456789x=\n"},
    {"DestroyElement",
     "S_OK open 0x12\n"
     "STG_E_FILENOTFOUND destroy root Nothing\n"
     "S_OK destroy root alpha\n"
     "S_OK destroy root B\n"
     "STG_E_FILENOTFOUND destroy root B\n",
     "Container.Contents=cc\nGallery=g\n"},
    {"OpenMissingOrWrongKind",
     "S_OK open 0x40000\n"
     "STG_E_FILENOTFOUND ostream root Nothing 0x10\n"
     "STG_E_FILENOTFOUND ostream root Alpha 0x10\n"
     "STG_E_FILENOTFOUND ostorage root B 0x10\n",
     "unchanged"},
    {"ShareExclusiveElementCannotBeOpenedTwice",
     "S_OK open 0x12\n"
     "S_OK ostream root B 0x12 s\n"
     "STG_E_ACCESSDENIED ostream root B 0x10\n"
     "S_OK ostorage root Alpha 0x10 a\n"
     "STG_E_ACCESSDENIED ostorage root alpha 0x12\n"
     "STG_E_ACCESSDENIED cstream root B 0x1012\n"
     "S_OK release s\n"
     "S_OK ostream root B 0x10 s2\n",
     "unchanged"},
    // A file opened for reading only makes its elements one at a time from
    // its listings: an element opened twice is still one element.
    {"ReadOnlyFileElementCannotBeOpenedTwice",
     "S_OK open 0x40000\n"
     "S_OK ostream root B 0x10 s\n"
     "STG_E_ACCESSDENIED ostream root b 0x10\n"
     "S_OK ostorage root Alpha 0x10 a\n"
     "STG_E_ACCESSDENIED ostorage root ALPHA 0x10\n"
     "S_OK ostream a Inner 0x10 t\n"
     "STG_E_ACCESSDENIED ostream a inner 0x10\n"
     "S_OK create2 0x1012 d\n"
     "S_OK move a inner d x 1\n"
     "S_OK release s\n"
     "S_OK ostream root B 0x10 s2\n"
     "S_OK read s2 bee\n"
     "S_OK list a Deep,inner\n"
     "S_OK commit d\n",
     "unchanged", "x=in\n"},
    {"ReadOnlyTransactedRevertRevertsItsChildren",
     "S_OK open 0x10000\n"
     "S_OK ostream root B 0x10 s\n"
     "S_OK ostorage root Alpha 0x10 a\n"
     "S_OK revert root\n"
     "STG_E_REVERTED read s bee\n"
     "STG_E_REVERTED ostream a inner 0x10\n"
     "S_OK ostream root B 0x10 s2\n"
     "S_OK read s2 bee\n",
     "unchanged"},
    {"ReadOnlyRootRefusesChanges",
     "S_OK open 0x40000\n"
     "STG_E_ACCESSDENIED cstream root New 0x12\n"
     "STG_E_ACCESSDENIED destroy root B\n"
     "STG_E_ACCESSDENIED ostorage root Alpha 0x12\n"
     "S_OK ostream root B 0x10 s\n"
     "STG_E_ACCESSDENIED write s x\n"
     "S_OK commit root\n",
     "unchanged"},
    {"ReadOnlyChildRefusesChanges",
     "S_OK open 0x12\n"
     "S_OK ostorage root Alpha 0x10 a\n"
     "STG_E_ACCESSDENIED cstream a New 0x12\n"
     "STG_E_ACCESSDENIED destroy a inner\n",
     "unchanged"},
    {"TransactedReleaseWithoutCommitLeavesTheFile",
     "S_OK open 0x10002\n"
     "S_OK cstream root New 0x12 s\n"
     "S_OK write s data\n"
     "S_OK destroy root Alpha\n",
     "unchanged"},
    {"TransactedCommitWrites",
     "S_OK open 0x10002\n"
     "S_OK destroy root Alpha\n"
     "S_OK commit root\n"
     "S_OK cstream root Late 0x12\n",
     "B=bee\nContainer.Contents=cc\nGallery=g\n"},
    {"TransactedRevertDropsChanges",
     "S_OK open 0x10002\n"
     "S_OK ostream root B 0x12 s\n"
     "S_OK destroy root Alpha\n"
     "S_OK revert root\n"
     "STG_E_REVERTED write s x\n"
     "S_OK cstream root After 0x12 t\n"
     "S_OK write t after\n"
     "S_OK commit root\n",
     "Alpha/\nAlpha/Deep/\nAlpha/Deep/leaf=lf\nAlpha/inner=in\nAfter=after\nB=bee\n"
     "Container.Contents=cc\nGallery=g\n"},
    {"DirectChangesReachTheFileAtRelease",
     "S_OK open 0x12\n"
     "S_OK ostream root B 0x12 s\n"
     "S_OK write s BEE\n"
     "S_OK destroy root Gallery\n",
     "Alpha/\nAlpha/Deep/\nAlpha/Deep/leaf=lf\nAlpha/inner=in\nB=BEE\nContainer.Contents=cc\n"},
    {"ReleasedRootRevertsItsChildren",
     "S_OK open 0x12\n"
     "S_OK ostorage root Alpha 0x12 a\n"
     "S_OK ostream root B 0x12 s\n"
     "S_OK release root\n"
     "STG_E_REVERTED write s x\n"
     "STG_E_REVERTED cstream a New 0x12\n"
     "STG_E_REVERTED ostream a inner 0x10\n",
     "unchanged"},
    {"DestroyedElementHandlesAreReverted",
     "S_OK open 0x12\n"
     "S_OK ostorage root Alpha 0x12 a\n"
     "S_OK ostream a inner 0x12 s\n"
     "S_OK destroy root Alpha\n"
     "STG_E_REVERTED read s in\n"
     "STG_E_REVERTED cstream a x 0x12\n",
     "B=bee\nContainer.Contents=cc\nGallery=g\n"},
    {"MoveElementToCopiesWholeTrees",
     "S_OK open 0x12\n"
     "S_OK ostorage root Alpha 0x12 a\n"
     "S_OK move a Deep root Deep 1\n"
     "S_OK move a inner root Inner2 1\n"
     "STG_E_FILEALREADYEXISTS move a inner root b 1\n"
     "STG_E_FILENOTFOUND move a nothing root x 1\n",
     "Alpha/\nAlpha/Deep/\nAlpha/Deep/leaf=lf\nAlpha/inner=in\nB=bee\nContainer.Contents=cc\n"
     "Deep/\nDeep/leaf=lf\nGallery=g\nInner2=in\n"},
    {"CopyToOverwritesStreamsAndMergesStorages",
     "S_OK open 0x40000\n"
     "S_OK create2 0x1012 d\n"
     "S_OK cstorage d Deep 0x12 dd\n"
     "S_OK cstream dd other 0x12 o\n"
     "S_OK write o keep\n"
     "S_OK cstream dd LEAF 0x12 l\n"
     "S_OK write l old leaf\n"
     "S_OK cstream d extra 0x12\n"
     "S_OK release o\nS_OK release l\nS_OK release dd\n"
     "S_OK ostorage root Alpha 0x10 a\n"
     "S_OK copyto a d\n"
     "S_OK commit d\n",
     "unchanged", "Deep/\nDeep/leaf=lf\nDeep/other=keep\nextra=\ninner=in\n"},
    {"CopyIntoOwnDescendantEnds",
     "S_OK open 0x12\n"
     "S_OK ostorage root Alpha 0x12 a\n"
     "S_OK ostorage a Deep 0x12 d\n"
     "S_OK copyto a d\n",
     "Alpha/\nAlpha/Deep/\nAlpha/Deep/Deep/\nAlpha/Deep/Deep/leaf=lf\nAlpha/Deep/inner=in\n"
     "Alpha/Deep/leaf=lf\nAlpha/inner=in\nB=bee\nContainer.Contents=cc\nGallery=g\n"},
    {"CreateFileModes",
     "STG_E_FILEALREADYEXISTS create 0x12 r\n"
     "S_OK create 0x1012 r\n"
     "S_OK cstream r only 0x12 s\n"
     "S_OK write s 1\n",
     "only=1\n"},
    {"SeekAndPartialReads",
     "S_OK open 0x12\n"
     "S_OK ostream root B 0x12 s\n"
     "S_OK seek s 1\n"
     "S_OK read s ee\n"
     "S_OK read s \n"
     "S_OK seek s 5\n"
     "S_OK write s !\n"
     "S_OK seek s 0\n"
     "S_OK setsize s 2\n",
     "Alpha/\nAlpha/Deep/\nAlpha/Deep/leaf=lf\nAlpha/inner=in\nB=be\nContainer.Contents=cc\n"
     "Gallery=g\n"},
};

// Keeps the part of the status name before the first space; a name without a space is kept whole,
// as find then returns npos.
std::string StatusOnly(HRESULT hr) {
  const std::string name = StatusName(hr);
  return name.substr(0, name.find(' '));
}

// Splits at the first '=', so content may itself contain one. "extra=" is an empty stream and
// "Deep/" a storage: both map to an empty string, and only the trailing slash tells them apart.
Tree ParseTree(const std::string& text) {
  Tree tree;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      tree[line] = "";
    } else {
      tree[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return tree;
}

// Carries out script commands on the two files and owns every handle they produce. Storages and
// streams have separate label maps; a handle lives until its label is released or reused, or until
// ReleaseAll, and that lifetime is part of what the cases test.
class Interpreter {
 public:
  Interpreter(std::filesystem::path file, std::filesystem::path file2)
      : file_(std::move(file)), file2_(std::move(file2)) {}

  // Runs one command; returns its status.
  HRESULT Run(const std::string& command, const std::vector<std::string>& a) {
    // Base 16 accepts the 0x prefix. A missing argument throws from at() instead of being read as
    // zero.
    auto mode = [&](size_t i) { return static_cast<uint32_t>(std::stoul(a.at(i), nullptr, 16)); };
    // Calls without a label share the slot "_", so a handle nobody names still stays open until
    // another such call reuses the slot or everything is released.
    auto label = [&](size_t i) { return i < a.size() ? a[i] : std::string("_"); };
    auto name = [&](size_t i) { return Utf8ToName(a.at(i)); };
    // The script names no label here: the opened file is "root" in every row. Indexing the map
    // creates the slot before the call, so the label exists even if the call fails; S() therefore
    // checks for null as well.
    if (command == "open") return StgOpenStorage(file_, mode(0), &storages_["root"]);
    if (command == "create") return StgCreateDocfile(file_, mode(0), &storages_[label(1)]);
    if (command == "create2") return StgCreateDocfile(file2_, mode(0), &storages_[label(1)]);
    // Makes no call at all; the step always succeeds.
    if (command == "cstream_none") return S_OK;
    if (command == "cstream") return S(a[0])->CreateStream(name(1), mode(2), &streams_[label(3)]);
    if (command == "cstorage") {
      return S(a[0])->CreateStorage(name(1), mode(2), &storages_[label(3)]);
    }
    if (command == "ostream") return S(a[0])->OpenStream(name(1), mode(2), &streams_[label(3)]);
    if (command == "ostorage") {
      return S(a[0])->OpenStorage(name(1), mode(2), &storages_[label(3)]);
    }
    if (command == "destroy") return S(a[0])->DestroyElement(name(1));
    if (command == "commit") return S(a[0])->Commit(STGC_OVERWRITE);
    if (command == "revert") return S(a[0])->Revert();
    if (command == "copyto") return S(a[0])->CopyTo(*S(a[1]));
    if (command == "move") {
      // Arguments are source, element, destination, new name and flags. The rows pass 1, which
      // copies: Alpha/Deep is still there after "move a Deep root Deep 1".
      return S(a[0])->MoveElementTo(name(1), *S(a[2]), name(3), static_cast<uint32_t>(mode(4)));
    }
    if (command == "release") {
      // A label may be in either map, and erasing an absent key does nothing. Releasing "root"
      // leaves its children's handles in place, so a row can go on to use them.
      storages_.erase(a[0]);
      streams_.erase(a[0]);
      return S_OK;
    }
    if (command == "list") {
      std::string names;
      for (const STATSTG& item : List(*S(a[0])))
        names += (names.empty() ? "" : ",") + NameToUtf8(item.name);
      // The order counts as much as the names. A wrong listing is reported here, not through the
      // status, which is S_OK either way.
      EXPECT_EQ(names, a.at(1));
      return S_OK;
    }
    // The script is split at white space, so content is a single word; with no word it is empty.
    const std::string text = a.size() > 1 ? a[1] : "";
    if (command == "write") {
      uint32_t written = 0;
      return streams_.at(a[0])->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
    }
    if (command == "read") {
      std::string bytes(64, '\0');
      uint32_t read = 0;
      HRESULT hr = streams_.at(a[0])->Read(bytes.data(), 64, &read);
      // Content is compared only after a successful read, so in "STG_E_REVERTED read s bee" the
      // word isn't checked. Up to 64 bytes are asked for, and a shorter stream still answers S_OK
      // with what is left, possibly nothing.
      if (hr == S_OK) {
        EXPECT_EQ(bytes.substr(0, read), text);
      }
      return hr;
    }
    // Offsets count from the start and may lie past the end: with "bee", seeking to 5 and writing
    // one byte makes the stream 6 long, and setsize 2 then leaves "be".
    if (command == "seek")
      return streams_.at(a[0])->Seek(std::stoll(a.at(1)), STREAM_SEEK_SET, nullptr);
    if (command == "setsize") return streams_.at(a[0])->SetSize(std::stoull(a.at(1)));
    ADD_FAILURE() << "unknown command " << command;
    return E_NOTIMPL;
  }

  // Streams go before the storages they came from. Once the storages are gone, direct changes are
  // in the files and the test may read them.
  void ReleaseAll() {
    streams_.clear();
    storages_.clear();
  }

 private:
  // Lends the pointer; the map keeps ownership, so it is good only until the label is released or
  // reused. Using find instead of indexing keeps a mistyped label from adding an empty slot.
  IStorage* S(const std::string& label) {
    auto it = storages_.find(label);
    if (it == storages_.end() || !it->second) {
      ADD_FAILURE() << "no storage " << label;
      return nullptr;
    }
    return it->second.get();
  }

  std::filesystem::path file_, file2_;
  std::map<std::string, StoragePtr> storages_;
  std::map<std::string, StreamPtr> streams_;
};

class SemanticsTest : public ::testing::TestWithParam<Case> {};

TEST_P(SemanticsTest, AnswersAsThePlatform) {
  const Case& test = GetParam();
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  const auto file2 = dir / "other.cfb";
  WriteCompoundFile(file, kBase);
  // Taken before the interpreter exists, as the reference for rows that must leave the file alone.
  const std::string before = ReadFileBytes(file);
  {
    Interpreter interpreter(file, file2);
    std::istringstream lines(test.steps);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string expected, command, word;
      words >> expected >> command;
      std::vector<std::string> args;
      while (words >> word) args.push_back(word);
      if (command == "read" && args.size() == 1) args.push_back("");
      // A wrong status doesn't end the row: the remaining steps still run and the files are still
      // compared, so one mistake may be reported several times.
      EXPECT_EQ(StatusOnly(interpreter.Run(command, args)), expected) << line;
      // An ASSERT inside a helper leaves only that helper, so the row has to be stopped here.
      if (::testing::Test::HasFatalFailure()) return;
    }
    interpreter.ReleaseAll();
  }
  if (std::string(test.expected) == "unchanged") {
    // Comparing bytes, not trees, also catches a rewrite that keeps the content but lays it out
    // differently.
    EXPECT_EQ(ReadFileBytes(file), before) << "the file changed";
  } else {
    EXPECT_EQ(ReadCompoundFile(file), ParseTree(test.expected));
  }
  // Set only in rows that make the second file with create2.
  if (test.expected2) {
    EXPECT_EQ(ReadCompoundFile(file2), ParseTree(test.expected2));
  }
}

// Each row's name becomes part of its test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SemanticsTest, ::testing::ValuesIn(kCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace cfb::testing
