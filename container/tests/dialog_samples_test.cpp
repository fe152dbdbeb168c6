// The dialog routines on the dialogs of real 1C files. The expected results
// come from reading each file's "Dialog Stream" element by element.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/dialog.h"
#include "container/dialog_elements.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "container/text.h"

namespace container {
namespace {

std::string DialogContent(const std::filesystem::path& file) {
  cfb::StoragePtr root;
  Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
        "open file");
  cfb::StreamPtr stream;
  Check(root->OpenStream(u"Dialog Stream", cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE, &stream),
        *root, u"Dialog Stream", "open stream");
  return ReadWholeStream(*stream);
}

size_t ElementCount(std::string_view content) {
  DialogElements elements(DialogBody(content));
  size_t count = 0;
  for (std::string_view element; elements.Next(&element);) ++count;
  return count;
}

TEST(DialogSamplesTest, RealDialogs) {
  const std::filesystem::path samples = std::filesystem::path(ERT_SHARED_DIR) / "samples";
  if (!std::filesystem::exists(samples)) GTEST_SKIP() << "no " << samples;
  struct Case {
    const char* file;
    size_t element_count;
    const char* bound_name;  // UTF-8; nullptr when the dialog needs no metadata
    char type_letter;
    std::vector<std::string> pictures;
  };
  const Case cases[] = {
      // Masked fields of types O (the first, ВыбЗаказ) and B. Its buttons have
      // no picture, and the file holds no "Picture" storage. One element per
      // line.
      {"exchangeplan-EnterpriseData_1_2_1.ert", 17, "ВыбЗаказ", 'O', {}},
      // No masked field; one button without a picture.
      {"vetrf-Merkuriy_GlobalnyyModul.ert", 10, nullptr, 0, {}},
      // Masked fields N (Смещение), B (ВыбПлощадка, the first bound one), D,
      // U. Two pictured buttons: 1F000001 on one line, and 1F000003, whose
      // tooltip spans four lines, so that its picture field stands on the
      // last of them. Two more buttons have two-line tooltips: 106 lines, 101
      // elements.
      {"vetrf-Merkuriy_Obmen.ert",
       101,
       "ВыбПлощадка",
       'B',
       {"__Picture.1F000001", "__Picture.1F000003"}},
      // Masked fields of type D only.
      {"vetrf-OtchetPoVSD.ert", 18, nullptr, 0, {}},
      // No masked field; three buttons with pictures, in element order.
      {"vetrf-VSD_NastroykiZhurnala.ert",
       13,
       nullptr,
       0,
       {"__Picture.1F000003", "__Picture.1F000002", "__Picture.1F000001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string content = DialogContent(samples / c.file);
    EXPECT_EQ(ElementCount(content), c.element_count);
    const MetadataBinding binding = FindMetadataBinding(content);
    EXPECT_EQ(binding.bound, c.bound_name != nullptr);
    EXPECT_EQ(Cp1251ToUtf8(binding.element_name), c.bound_name ? c.bound_name : "");
    EXPECT_EQ(binding.type_letter, c.type_letter);
    EXPECT_EQ(NeedsMetadata(content), c.bound_name != nullptr);
    EXPECT_EQ(ReferencedPictures(content), c.pictures);
    // The text as the callers once read it, up to the first zero byte, gives
    // the same results.
    EXPECT_EQ(ReferencedPictures(TextOfBytes(content)), c.pictures);
  }
}

}  // namespace
}  // namespace container
