// A crude large configuration for a first timing of the export by hand:
//   KARVEL_LARGE_MD=/tmp/big/1Cv7.MD karvel_core_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*WriteLargeConfiguration*'
// then time `ertkit export` on it against `cp -r` of its output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "exporter/tests/md_fixture.h"

namespace karvel {
namespace {

TEST(LargeConfigurationTest, DISABLED_WriteLargeConfiguration) {
  const char* target = std::getenv("KARVEL_LARGE_MD");
  // Without the variable the test reports itself as skipped, so running all disabled tests
  // together doesn't fail here.
  if (!target) GTEST_SKIP() << "set KARVEL_LARGE_MD to the file to write";
  testing::MdFixture fixture;
  const std::string filler(100, 'x');
  for (int i = 1; i <= 1200; ++i) {
    std::string dialog;
    for (int line = 0; line < 30; ++line) dialog += testing::PlainDialogLine(filler);
    // Every third dialog carries a type letter that binds it to the configuration's metadata.
    if (i % 3 == 0) dialog += testing::MaskedFieldLine('C');
    // The number stays within 1 to 40, the pictures made below: i = 35 refers to picture 36, i =
    // 40 to picture 1.
    if (i % 5 == 0) dialog += testing::PictureLine("PICTURE", std::to_string(i % 40 + 1));
    // Ids 1 to 1000 become reports and 1001 to 1200 processings; adding i to the module length
    // gives each entry a different size.
    fixture.entries.push_back(
        {.report = i <= 1000,
         .id = std::to_string(i),
         .name = "Отчет_" + std::to_string(i),
         .dialog = dialog,
         .work_book_streams = {{"MD Programm text", std::string(20000 + i, 'm')},
                               {"Container.Profile", std::string(135, 'p')},
                               {"Page.1", std::string(30000, 'q')}}});
  }
  fixture.pictures = {{"Gallery", std::string(150000, 'g')}, {"Container.Contents", "{}"}};
  for (int p = 1; p <= 40; ++p) {
    char name[32];
    // Eight upper-case hex digits, as picture references expect: p = 40 gives __Picture.00000028.
    std::snprintf(name, sizeof name, "__Picture.%08X", p);
    fixture.pictures.push_back({name, std::string(20000, static_cast<char>('a' + p % 26))});
  }
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  testing::WriteMd(target, fixture);
}

}  // namespace
}  // namespace karvel
