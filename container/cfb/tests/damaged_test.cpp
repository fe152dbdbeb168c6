// Damaged files, made here at byte level from a good one: each is refused
// with its status and a message naming the fault, or read as far as it is
// sound; and every file of the shared corpus of malformed files is handled
// promptly, without a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "container/error.h"

namespace cfb::testing {
namespace {

const Tree kGood = {{"Sub/", ""},
                    {"Sub/big", Pattern(9000, 1)},
                    {"small", Pattern(100, 2)},
                    {"other", Pattern(5000, 3)}};

struct Damage {
  const char* name;
  std::function<void(RawFile&)> change;
  HRESULT open;                       // status of the open
  const char* message;                // part of the message the user sees, for a refused open
  HRESULT read = S_OK;                // worst status while reading every stream, if opened
  const char* read_detail = nullptr;  // part of the detail of the first failed read
};

const Damage kDamages[] = {
    {"BadMagic", [](RawFile& f) { f.bytes[0] = 'X'; }, STG_E_INVALIDHEADER,
     "не является составным файлом: нет подписи составного файла"},
    {"TruncatedHeader", [](RawFile& f) { f.bytes.resize(300); }, STG_E_INVALIDHEADER,
     "короче заголовка"},
    {"Empty", [](RawFile& f) { f.bytes.clear(); }, STG_E_INVALIDHEADER, "короче заголовка"},
    {"SectorShift", [](RawFile& f) { f.bytes[0x1E] = 20; }, STG_E_DOCFILECORRUPT, "sector size"},
    {"FatCycleInDirectory",
     [](RawFile& f) {
       const uint32_t dir = f.dir_chain[0];
       SetU32(f.bytes, f.SectorOffset(U32(f.bytes, 0x4C)) + 4 * dir, dir);
     },
     STG_E_DOCFILECORRUPT, "loop"},
    // Faults of one storage's tree or one stream: the open succeeds, as on
    // the platform, and the call that needs the element fails.
    {"DirectoryCycle",
     [](RawFile& f) {
       const uint32_t root_child = f.entries[0].child;
       SetU32(f.bytes, f.EntryOffset(root_child) + 0x44, root_child);
     },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "directory entries loop"},
    {"EntryPointsOutsideDirectory",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(0) + 0x4C, 5000); }, S_OK, nullptr,
     STG_E_DOCFILECORRUPT, "outside the directory"},
    {"SizeBeyondTheFile",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(f.EntryId(u"other")) + 0x78, 0x7FFFFFF0); },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "\"other\" cannot be read: its size needs more"},
    // The platform fails this read too, after spinning some twenty seconds.
    {"ChainComesBackOnItself",
     [](RawFile& f) {
       const RawEntry& e = f.entries[f.EntryId(u"big")];
       SetU32(f.bytes, f.SectorOffset(U32(f.bytes, 0x4C)) + 4 * e.start, e.start);
     },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "\"big\" cannot be read: chains loop"},
    {"ChainPastTheEnd",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(f.EntryId(u"other")) + 0x74, 0xFFFFFF); }, S_OK,
     nullptr, STG_E_DOCFILECORRUPT, "\"other\" cannot be read: a chain leaves the file"},
    {"ChainShorterThanSize",
     [](RawFile& f) {
       const RawEntry& e = f.entries[f.EntryId(u"big")];
       SetU32(f.bytes, f.SectorOffset(U32(f.bytes, 0x4C)) + 4 * e.start, 0xFFFFFFFE);
     },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "shorter than its size"},
    // Faults below the root's children: the open succeeds (it reads only
    // what the root needs), the call that meets the fault reports it.
    {"LoopInASubStoragesTree",
     [](RawFile& f) {
       SetU32(f.bytes, f.EntryOffset(f.EntryId(u"big")) + 0x48, f.EntryId(u"big"));
     },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "directory entries loop"},
    {"SubStorageChildOutsideTheDirectory",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(f.EntryId(u"Sub")) + 0x4C, 5000); }, S_OK,
     nullptr, STG_E_DOCFILECORRUPT, "outside the directory"},
    {"DirectoryChainLoopsAfterTheRootsChildren",
     [](RawFile& f) {
       SetU32(f.bytes, f.SectorOffset(U32(f.bytes, 0x4C)) + 4 * f.dir_chain[1], f.dir_chain[0]);
     },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "directory: chains loop"},
    {"MiniFatLoops",
     [](RawFile& f) {
       const uint32_t mini_fat = U32(f.bytes, 0x3C);
       SetU32(f.bytes, f.SectorOffset(U32(f.bytes, 0x4C)) + 4 * mini_fat, mini_fat);
     },
     S_OK, nullptr, STG_E_DOCFILECORRUPT, "\"small\" cannot be read: mini FAT: chains loop"},
    {"MiniStreamLeavesTheFile",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(0) + 0x74, 0xFFFFF0); }, S_OK, nullptr,
     STG_E_DOCFILECORRUPT, "\"small\" cannot be read: mini stream: a chain leaves the file"},
    {"FatSectorListedTwice",
     [](RawFile& f) {
       SetU32(f.bytes, 0x2C, 2);
       SetU32(f.bytes, 0x4C + 4, U32(f.bytes, 0x4C));
     },
     STG_E_DOCFILECORRUPT, "is listed twice"},
    {"FatSectorOutsideTheFileListedTwice",
     [](RawFile& f) {
       SetU32(f.bytes, 0x2C, 3);
       SetU32(f.bytes, 0x4C + 4, 0x100000);
       SetU32(f.bytes, 0x4C + 8, 0x100000);
     },
     STG_E_DOCFILECORRUPT, "FAT sector 1048576 is listed twice"},
    {"FileCutShort", [](RawFile& f) { f.bytes.resize(512 + 10 * 512); }, STG_E_DOCFILECORRUPT,
     "leaves the file"},
    // Tolerated, as real files have them.
    {"FatPaddedWithZero",
     [](RawFile& f) {
       const size_t fat = f.SectorOffset(U32(f.bytes, 0x4C));
       for (size_t i = 0; i < 128; ++i) {
         if (U32(f.bytes, fat + 4 * i) == 0xFFFFFFFF) SetU32(f.bytes, fat + 4 * i, 0);
       }
     },
     S_OK, nullptr},
    {"MinorVersion3B", [](RawFile& f) { f.bytes[0x18] = 0x3B; }, S_OK, nullptr},

    {"ByteOrder", [](RawFile& f) { f.bytes[0x1C] = 0; }, S_OK, nullptr},
    {"UnknownMajorVersion", [](RawFile& f) { f.bytes[0x1A] = 5; }, S_OK, nullptr},
    {"FatCountBeyondFile", [](RawFile& f) { SetU32(f.bytes, 0x2C, 100000); }, S_OK, nullptr},
    {"FatSectorOutsideTheFile",
     [](RawFile& f) {
       SetU32(f.bytes, 0x2C, 2);
       SetU32(f.bytes, 0x4C + 4, 0x100000);
     },
     S_OK, nullptr},
    {"UpperSizeBitsInVersion3",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(f.EntryId(u"small")) + 0x7C, 0xDEAD); }, S_OK,
     nullptr},
    {"OddStorageStart",
     [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(f.EntryId(u"Sub")) + 0x74, 0x12345); }, S_OK,
     nullptr},
    {"RootNotNamedRootEntry", [](RawFile& f) { f.bytes[f.EntryOffset(0)] = 'X'; }, S_OK, nullptr},
    {"RootTimestamps", [](RawFile& f) { SetU32(f.bytes, f.EntryOffset(0) + 0x64, 0x1234567); },
     S_OK, nullptr},
    {"DifatChainEndsInFreesect", [](RawFile& f) { SetU32(f.bytes, 0x44, 0xFFFFFFFF); }, S_OK,
     nullptr},
};

class DamagedTest : public ::testing::TestWithParam<Damage> {};

// Reads every stream; returns the first failure met, or S_OK, and its
// detail in *detail.
HRESULT ReadEverything(IStorage& storage, std::string* detail = nullptr) {
  HRESULT worst = S_OK;
  auto note = [&](HRESULT hr) {
    if (Failed(hr) && worst == S_OK) {
      worst = hr;
      if (detail) *detail = FailureDetail(hr);
    }
  };
  EnumPtr list;
  note(storage.EnumElements(&list));
  for (const STATSTG& item : List(storage)) {
    if (item.type == STGTY_STREAM) {
      StreamPtr stream;
      HRESULT hr = storage.OpenStream(item.name, STGM_READ | STGM_SHARE_EXCLUSIVE, &stream);
      // In pieces: a damaged size may be far beyond what the file holds.
      std::string piece(64 * 1024, '\0');
      for (uint64_t at = 0; Succeeded(hr) && at < item.size; at += piece.size()) {
        uint32_t read = 0;
        hr = stream->Read(piece.data(), static_cast<uint32_t>(piece.size()), &read);
        if (read == 0) break;
      }
      note(hr);
    } else {
      StoragePtr sub;
      HRESULT hr = storage.OpenStorage(item.name, STGM_READ | STGM_SHARE_EXCLUSIVE, &sub);
      if (Succeeded(hr)) {
        std::string inner;
        hr = ReadEverything(*sub, &inner);
        if (Failed(hr) && worst == S_OK && detail) {
          worst = hr;
          *detail = inner;
        }
      }
      note(hr);
    }
  }
  return worst;
}

TEST_P(DamagedTest, RefusedOrReadAsFarAsSound) {
  const Damage& damage = GetParam();
  ScratchDir dir;
  const auto file = dir / "damaged.cfb";
  WriteCompoundFile(file, kGood);
  RawFile raw(ReadFileBytes(file));
  damage.change(raw);
  WriteFileBytes(file, raw.bytes);

  StoragePtr root;
  const HRESULT hr = StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root);
  ASSERT_EQ(StatusName(hr), StatusName(damage.open));
  if (Failed(hr)) {
    EXPECT_THAT([&] { container::Check(hr, file, "", "open compound file"); },
                ::testing::ThrowsMessage<container::Error>(::testing::AllOf(
                    ::testing::HasSubstr(file.string()), ::testing::HasSubstr(damage.message))));
    return;
  }
  std::string detail;
  EXPECT_EQ(StatusName(ReadEverything(*root, &detail)), StatusName(damage.read));
  if (damage.read_detail) {
    EXPECT_NE(detail.find(damage.read_detail), std::string::npos) << detail;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTest, ::testing::ValuesIn(kDamages),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Damaged, RewriteOfAToleratedFileIsClean) {
  ScratchDir dir;
  const auto file = dir / "odd.cfb";
  WriteCompoundFile(file, kGood);
  RawFile raw(ReadFileBytes(file));
  for (const Damage& damage : kDamages) {
    if (damage.open == S_OK && damage.read == S_OK) damage.change(raw);
  }
  WriteFileBytes(file, raw.bytes);
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root), S_OK);
    ASSERT_EQ(PutStream(*root, u"added", "a"), S_OK);
  }
  Tree expected = kGood;
  expected["added"] = "a";
  EXPECT_EQ(ReadCompoundFile(file), expected);
  RawFile clean(ReadFileBytes(file));
  EXPECT_EQ(clean.entries[0].name, u"Root Entry");
  EXPECT_EQ(U32(clean.bytes, clean.EntryOffset(0) + 0x64), 0u);
  EXPECT_EQ(U16(clean.bytes, 0x18), 0x3E);
  for (const RawEntry& e : clean.entries) {
    if (e.type == 1) {
      EXPECT_EQ(e.start, 0u) << NameToUtf8(e.name);
    }
  }
}

// Two streams whose chains share sectors read the same bytes, as on the
// platform; a rewrite gives each its own copy of what was read.
TEST(Damaged, StreamsSharingSectorsAreReadAndRewrittenAsRead) {
  ScratchDir dir;
  const auto file = dir / "chains.cfb";
  WriteCompoundFile(file, kGood);
  RawFile raw(ReadFileBytes(file));
  SetU32(raw.bytes, raw.EntryOffset(raw.EntryId(u"other")) + 0x74,
         raw.entries[raw.EntryId(u"big")].start);
  WriteFileBytes(file, raw.bytes);
  Tree expected = kGood;
  expected["other"] = kGood.at("Sub/big").substr(0, 5000);
  EXPECT_EQ(ReadCompoundFile(file), expected);
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
    ASSERT_EQ(PutStream(*root, u"added", "a"), S_OK);
    ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
  }
  expected["added"] = "a";
  EXPECT_EQ(ReadCompoundFile(file), expected);
}

// A name that ends at its first unit is empty: the storage so named is an
// element like any other, and a change to it takes its whole subtree, even
// where the file's paths of "/big" and "big" would look alike. Destroying it
// drops a damaged stream below it; copying a sound one copies it exactly,
// and copying a damaged one fails without touching the file.
TEST(Damaged, StorageWithAnEmptyNameIsChangedWithItsSubtree) {
  struct Case {
    const char* name;
    bool damaged;  // the chain of "big" below the storage leaves the file
    bool copy;     // copied as "copy", else destroyed
  };
  const Case kCases[] = {{"DestroySound", false, false},
                         {"DestroyDamaged", true, false},
                         {"CopySound", false, true},
                         {"CopyDamaged", true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto file = dir / "unnamed.cfb";
    WriteCompoundFile(file, kGood);
    RawFile raw(ReadFileBytes(file));
    SetU32(raw.bytes, raw.EntryOffset(raw.EntryId(u"Sub")), 0);
    if (c.damaged) SetU32(raw.bytes, raw.EntryOffset(raw.EntryId(u"big")) + 0x74, 0xFFFFFF);
    WriteFileBytes(file, raw.bytes);
    const std::string original = raw.bytes;
    HRESULT commit = S_OK;
    {
      StoragePtr root;
      ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
      const HRESULT change = c.copy ? root->MoveElementTo(u"", *root, u"copy", STGMOVE_COPY)
                                    : root->DestroyElement(u"");
      commit = Failed(change) ? change : root->Commit(STGC_OVERWRITE);
    }
    Tree expected = kGood;
    expected.erase("Sub/");
    expected.erase("Sub/big");
    if (c.damaged && c.copy) {
      EXPECT_EQ(commit, STG_E_DOCFILECORRUPT);
      EXPECT_EQ(ReadFileBytes(file), original);
      continue;
    }
    ASSERT_EQ(commit, S_OK);
    if (c.copy) {
      expected["/"] = expected["copy/"] = "";
      expected["/big"] = expected["copy/big"] = kGood.at("Sub/big");
    }
    EXPECT_EQ(ReadCompoundFile(file), expected);
  }
}

TEST(Damaged, NotAFileOrMissing) {
  ScratchDir dir;
  StoragePtr root;
  EXPECT_EQ(StgOpenStorage(dir / "missing.cfb", STGM_READ | STGM_PRIORITY, &root),
            STG_E_FILENOTFOUND);
  EXPECT_EQ(StgOpenStorage(dir.path(), STGM_READ | STGM_PRIORITY, &root), STG_E_FILENOTFOUND);
}

TEST(Damaged, CorpusOfMalformedFiles) {
  const std::filesystem::path corpus = std::filesystem::path(ERT_SHARED_DIR) / "corpus-malformed";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no shared corpus";
  int files = 0, opened = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const auto started = std::chrono::steady_clock::now();
    StoragePtr root;
    const HRESULT hr = StgOpenStorage(entry.path(), STGM_READ | STGM_PRIORITY, &root);
    if (Succeeded(hr)) {
      ++opened;
      (void)ReadEverything(*root);  // each stream reads or fails cleanly
    } else {
      EXPECT_FALSE(FailureDetail(hr).empty() && hr == STG_E_DOCFILECORRUPT) << entry.path();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 40);
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace cfb::testing
