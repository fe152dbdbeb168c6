// Generated external report files: shrinkable exactly when intended, laid
// out as the exporter writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/gen/brace.h"
#include "bench/gen/dialog_text.h"
#include "bench/gen/ert_tree.h"
#include "bench/gen/metadata_text.h"
#include "container/dialog.h"
#include "container/minimal_metadata.h"
#include "container/text.h"

namespace gen {
namespace {

// Builds report trees in memory and puts their dialogs through the container library's own
// routines. The first test takes the four combinations of shrinkable and pictures, all with one
// metadata text and one Random. The others check the length prefix byte by byte, then that a
// dialog is still recognised as bound at 60 different control counts.
TEST(GeneratedErt, BoundOnlyWhenNotShrinkableAndLaidOutAsExported) {
  Random random(3);
  MetadataOptions meta;
  meta.target_size = 20000;
  meta.trailing_zero = true;
  const std::string metadata = MetadataStream(meta, random);
  for (const bool shrinkable : {true, false}) {
    for (const bool pictures : {false, true}) {
      SCOPED_TRACE(std::to_string(shrinkable) + std::to_string(pictures));
      const Node ert = BuildErt({shrinkable, metadata, pictures}, random);
      const Node* dialog = ert.Find("Dialog Stream");
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(container::NeedsMetadata(dialog->bytes), !shrinkable);
      EXPECT_EQ(container::ReferencedPictures(dialog->bytes).empty(), !pictures);
      EXPECT_EQ(ert.Find("Picture") != nullptr, pictures);
      ASSERT_NE(ert.Find("Main MetaData Stream"), nullptr);
      // Strictly larger than the minimal metadata, so a tree that already carries the shrunk form
      // fails.
      EXPECT_GT(ert.Find("Main MetaData Stream")->bytes.size(),
                container::MinimalMetaData().size());
      EXPECT_NE(ert.Find("Inplace description"), nullptr);
      const std::string& contents = ert.Find("Container.Contents")->bytes;
      EXPECT_LT(contents.find("\"MetaDataHolderContainer\""), contents.find("\"DialogEditor\""));
    }
  }
}

TEST(LengthPrefix, SixteenBitsBelow0xFFFFThirtyTwoFromThere) {
  struct Case {
    size_t length;
    std::string prefix;
  };
  // The explicit lengths keep the zero bytes, at which a plain literal would end. 1116 is 0x045C,
  // so 5C comes before 04; 0xFFFF becomes the marker FF FF followed by four length bytes, seven
  // bytes in all.
  const Case cases[] = {
      {0, std::string("\xFF\x00\x00", 3)},
      {1116, std::string("\xFF\x5C\x04", 3)},
      {0xFFFE, std::string("\xFF\xFE\xFF", 3)},
      {0xFFFF, std::string("\xFF\xFF\xFF\xFF\xFF\x00\x00", 7)},
      {0x123456, std::string("\xFF\xFF\xFF\x56\x34\x12\x00", 7)},
  };
  for (const Case& c : cases) {
    const std::string bytes = LengthPrefixed(std::string(c.length, 'x'));
    EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix) << c.length;
    EXPECT_EQ(bytes.size(), c.prefix.size() + c.length);
  }
}

TEST(GeneratedDialog, LengthPrefixNeverHidesTheText) {
  // Readers stop at the first zero byte: every dialog must show its lines.
  Random random(11);
  // More controls change the text's length and so the prefix bytes, among which a length like
  // 0x0400 has a zero.
  for (int controls = 0; controls < 60; ++controls) {
    DialogOptions options;
    options.controls = controls;
    options.metadata_letter = 'T';
    EXPECT_TRUE(container::NeedsMetadata(container::TextOfBytes(DialogStream(options, random))))
        << controls;
  }
}

}  // namespace
}  // namespace gen
