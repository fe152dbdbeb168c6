// A dialog whose controls span several lines (a tooltip or a caption with
// line breaks): the export sees the picture and the type marker that stand
// on continuation lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/minimal_metadata.h"
#include "exporter/tests/export_fixture.h"

namespace karvel {
namespace {

using testing::ExportFixture;
using testing::FixtureEntry;
using testing::MdFixture;
using testing::TreeNode;

// A button whose tooltip (value 22) has three lines before its picture
// value 41.
std::string MultiLineButton(const std::string& picture) {
  std::string line = "{\"Ctrl\",\"BUTTON\"";
  for (int i = 3; i <= 40; ++i) {
    line += i == 22 ? ",\"first\r\nsecond\r\nthird\"" : ",\"" + std::to_string(i) + "\"";
  }
  return line + ",\"" + picture + "\",\"tail\"},\r\n";
}

const TreeNode* Find(const std::vector<TreeNode>& tree, const std::string& path) {
  for (const TreeNode& node : tree) {
    if (node.path == path) return &node;
  }
  return nullptr;
}

TEST(MultiLineDialogTest, PictureAndTypeMarkerOnContinuationLines) {
  const std::string button = MultiLineButton("2");
  // The caption's line break puts the kind and the type B on the next line.
  const std::string masked = "{\"Pick\r\none\",\"BMASKED\",\"0\",\"B\",\"10\",\"0\"},\r\n";
  MdFixture fixture;
  fixture.entries = {
      {.report = true, .id = "1", .name = "Кнопка", .dialog = button},
      {.report = true, .id = "2", .name = "Поле", .dialog = masked},
  };
  fixture.pictures = {{"Gallery", "g"},
                      {"Container.Contents", "c"},
                      {"__Picture.00000001", "one"},
                      {"__Picture.00000002", "two"}};
  ExportFixture run(fixture);
  run.run().pictures = true;
  run.Run();

  const std::vector<TreeNode> with_button = testing::ReadTree(run.out() / "Кнопка.ert");
  ASSERT_NE(Find(with_button, "Picture/__Picture.00000002"), nullptr);
  EXPECT_EQ(Find(with_button, "Picture/__Picture.00000002")->bytes, "two");
  EXPECT_EQ(Find(with_button, "Picture/__Picture.00000001"), nullptr);
  EXPECT_EQ(Find(with_button, "Main MetaData Stream")->bytes, container::MinimalMetaData());

  const std::vector<TreeNode> with_field = testing::ReadTree(run.out() / "Поле.ert");
  EXPECT_NE(Find(with_field, "Main MetaData Stream")->bytes, container::MinimalMetaData());
  EXPECT_EQ(Find(with_field, "Picture"), nullptr);
}

}  // namespace
}  // namespace karvel
