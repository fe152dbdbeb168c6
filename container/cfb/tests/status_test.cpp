// A status carries the detail of its own failure and no other: a later call
// that fails with the same code never borrows it, and a success carries none.
#include <gtest/gtest.h>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/error.h"

namespace cfb::testing {
namespace {

std::string CheckDetails(const HRESULT& hr, const IStorage& parent, std::u16string_view name) {
  try {
    container::Check(hr, parent, name, "open stream");
  } catch (const container::Error& error) {
    return error.details();
  }
  ADD_FAILURE() << "no error raised";
  return "";
}

TEST(StatusTest, DetailStaysWithTheFailureThatMadeIt) {
  ScratchDir dir;
  const auto file = dir / "a.ert";
  WriteCompoundFile(file, {{"Dialog Stream", "d"}});

  StoragePtr root;
  const HRESULT opened = StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root);
  ASSERT_EQ(opened, S_OK);
  EXPECT_EQ(opened.detail(), "");

  StoragePtr missing;
  const HRESULT missing_file =
      StgOpenStorage(dir / "missing.ert", STGM_READ | STGM_PRIORITY, &missing);
  ASSERT_EQ(missing_file, STG_E_FILENOTFOUND);
  EXPECT_EQ(missing_file.detail(), "the file does not exist");

  // Then, in the file opened before, a failure of the same code: here the
  // element is missing, not the file.
  StreamPtr stream;
  const HRESULT missing_stream =
      root->OpenStream(u"Main MetaData Stream", STGM_SHARE_EXCLUSIVE, &stream);
  EXPECT_EQ(missing_stream, STG_E_FILENOTFOUND);
  EXPECT_EQ(missing_stream.detail(), "");
  EXPECT_EQ(FailureDetail(missing_stream), "");
  const std::string details = CheckDetails(missing_stream, *root, u"Main MetaData Stream");
  EXPECT_NE(details.find("элемент не найден"), std::string::npos) << details;
  EXPECT_EQ(details.find("does not exist"), std::string::npos) << details;

  // The first status keeps its own detail through the later calls and copies.
  const HRESULT copy = missing_file;
  EXPECT_EQ(copy.detail(), "the file does not exist");
  EXPECT_EQ(FailureDetail(copy), "the file does not exist");
}

// Named constants of statuses, as code against the platform's headers writes them.
constexpr HRESULT kDenied = STG_E_ACCESSDENIED;
static_assert(Failed(kDenied) && kDenied == STG_E_ACCESSDENIED && Succeeded(S_FALSE));

TEST(StatusTest, ComparesTestsAndPrintsAsItsCode) {
  const HRESULT with_detail(STG_E_DOCFILECORRUPT, "a chain loops at sector 12");
  EXPECT_TRUE(with_detail == STG_E_DOCFILECORRUPT);
  EXPECT_TRUE(STG_E_DOCFILECORRUPT == with_detail);
  EXPECT_TRUE(with_detail == HRESULT(STG_E_DOCFILECORRUPT));
  EXPECT_TRUE(with_detail != STG_E_READFAULT);
  EXPECT_TRUE(Failed(with_detail));
  EXPECT_TRUE(Succeeded(HRESULT(S_FALSE)));
  EXPECT_EQ(static_cast<uint32_t>(with_detail), 0x80030109u);
  EXPECT_EQ(HRESULT(0x80030109u), STG_E_DOCFILECORRUPT);
  std::ostringstream printed;
  printed << with_detail;
  EXPECT_EQ(printed.str(), "STG_E_DOCFILECORRUPT 0x80030109: a chain loops at sector 12");
  // Copies share the detail, a move takes it, an assignment replaces it.
  HRESULT moved = with_detail;
  const HRESULT taken = std::move(moved);
  EXPECT_EQ(taken.detail(), with_detail.detail());
  HRESULT assigned = kDenied;
  assigned = taken;
  EXPECT_EQ(assigned, STG_E_DOCFILECORRUPT);
  EXPECT_EQ(assigned.detail(), "a chain loops at sector 12");
  assigned = S_OK;
  EXPECT_EQ(assigned.detail(), "");
  // A detail given to a success is kept, but FailureDetail speaks of failures only.
  EXPECT_EQ(FailureDetail(HRESULT(S_OK, "x")), "");
}

}  // namespace
}  // namespace cfb::testing
