// A configuration whose directory entry declares far more bytes than the
// stream's chain holds: choosing the file (the catalogue build, which
// stages the pictures) fails at once with the file, the element and the
// cause, and takes memory for what the file holds, not for the size.
#include <gtest/gtest.h>

#include <cstdio>

#include "container/error.h"
#include "exporter/core/catalogue.h"
#include "exporter/tests/md_fixture.h"
#include "exporter/tests/test_views.h"
#include "tests/support/child_run.h"
#include "tests/support/sanitizer.h"

namespace karvel {
namespace {

using testing::MdFixture;
using testing::TempDir;

// A child with this much address space fails a build that trusts the size.
constexpr long kAddressLimitMib = 1024;

TEST(DamagedStreamSizeTest, ChoosingTheFileFailsFastInLittleMemory) {
  if (ert_test::kUnderSanitizer) GTEST_SKIP() << "memory is measured in the normal build";
  struct Case {
    std::u16string name;
    uint32_t size;
    std::string element;
  };
  const Case cases[] = {
      {u"__Picture.00000001", 0xFFFFFFFF, "Picture/__Picture.00000001"},
      {u"Main MetaData Stream", 0x7FFFFFF0, "Metadata/Main MetaData Stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    TempDir dir;
    const auto md = dir.path() / "1Cv7.MD";
    MdFixture fixture;
    fixture.entries = {{.report = true, .id = "1", .name = "A", .dialog = ""}};
    fixture.pictures = {{"__Picture.00000001", std::string(5000, 'p')}};
    testing::WriteMd(md, fixture);
    testing::DeclareStreamSize(md, c.name, c.size);

    const ert_test::ChildRun run = ert_test::RunInChild(
        [&] {
          WorkingState state;
          testing::RecordingCatalogue view;
          CatalogueOptions options;
          options.staging_parent = dir.path();
          try {
            BuildCatalogue(state, md, view, options);
          } catch (const std::exception& error) {
            std::printf("%s\n", error.what());
            return 3;
          }
          return 0;
        },
        kAddressLimitMib);
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find(md.string()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("«" + c.element + "»"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("STG_E_DOCFILECORRUPT"), std::string::npos) << run.out;
    EXPECT_LT(run.peak_kib, 100 * 1024);
    EXPECT_LT(run.seconds, 5);
  }
}

}  // namespace
}  // namespace karvel
