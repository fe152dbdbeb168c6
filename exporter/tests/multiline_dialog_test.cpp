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

using testing::ElementTree;
using testing::ExportFixture;
using testing::FixtureEntry;
using testing::MdFixture;

// A button whose tooltip (value 22) has three lines before its picture
// value 41.
std::string MultiLineButton(const std::string& picture) {
  std::string line = "{\"Ctrl\",\"BUTTON\"";
  for (int i = 3; i <= 40; ++i) {
    line += i == 22 ? ",\"first\r\nsecond\r\nthird\"" : ",\"" + std::to_string(i) + "\"";
  }
  return line + ",\"" + picture + "\",\"tail\"},\r\n";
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

  const ElementTree with_button = testing::ReadCompoundFile(run.out() / "Кнопка.ert");
  ASSERT_EQ(with_button.count("Picture/__Picture.00000002"), 1u);
  EXPECT_EQ(with_button.at("Picture/__Picture.00000002"), "two");
  EXPECT_EQ(with_button.count("Picture/__Picture.00000001"), 0u);
  EXPECT_EQ(with_button.at("Main MetaData Stream"), container::MinimalMetaData());

  const ElementTree with_field = testing::ReadCompoundFile(run.out() / "Поле.ert");
  EXPECT_NE(with_field.at("Main MetaData Stream"), container::MinimalMetaData());
  EXPECT_EQ(with_field.count("Picture/"), 0u);
}

}  // namespace
}  // namespace karvel
