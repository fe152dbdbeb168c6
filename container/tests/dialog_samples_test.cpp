// The dialog routines on the dialogs of real 1C files. The expected results
// come from reading each file's "Dialog Stream" line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/text.h"

namespace container {
namespace {

std::vector<std::string> DialogLines(const std::filesystem::path& file) {
  cfb::StoragePtr root;
  Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
        "open file");
  cfb::StreamPtr stream;
  Check(root->OpenStream(u"Dialog Stream", cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE, &stream),
        *root, u"Dialog Stream", "open stream");
  return SplitLines(ReadStreamText(*stream));
}

TEST(DialogSamplesTest, RealDialogs) {
  const std::filesystem::path samples = std::filesystem::path(ERT_SHARED_DIR) / "samples";
  if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no " << samples;
  struct Case {
    const char* file;
    size_t line_count;
    bool needs_metadata;  // first metadata-bound line, by its type letter
    std::vector<std::string> pictures;
  };
  const Case cases[] = {
      // Masked fields of types O (line 10) and B.
      {"exchangeplan-EnterpriseData_1_2_1.ert", 18, true, {}},
      // No masked field; one button without a picture.
      {"vetrf-Merkuriy_GlobalnyyModul.ert", 10, false, {}},
      // Masked fields N, B (line 17, the first bound one), D, U. Of the two
      // pictured buttons only one names its picture on its own line: the other
      // (picture 1F000003) has a tooltip that spans four lines, so its field 41
      // stands on a line without the control kind and is not found.
      {"vetrf-Merkuriy_Obmen.ert", 106, true, {"__Picture.1F000001"}},
      // Masked fields of type D only.
      {"vetrf-OtchetPoVSD.ert", 18, false, {}},
      // No masked field; three buttons with pictures, in line order.
      {"vetrf-VSD_NastroykiZhurnala.ert",
       13,
       false,
       {"__Picture.1F000003", "__Picture.1F000002", "__Picture.1F000001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> lines = DialogLines(samples / c.file);
    EXPECT_EQ(lines.size(), c.line_count);
    EXPECT_EQ(NeedsMetadata(lines), c.needs_metadata);
    EXPECT_EQ(ReferencedPictures(lines), c.pictures);
  }
}

}  // namespace
}  // namespace container
