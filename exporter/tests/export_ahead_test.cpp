// The export builds entries side by side on workers, from one configuration
// storage and one set of staged pictures: each file must come out exactly
// as that entry exported alone gives it, and the view must hear of the
// entries in list order, each reached before its file lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exporter/tests/export_fixture.h"

namespace karvel {
namespace {

using testing::ExportFixture;
using testing::MdFixture;

constexpr int kEntries = 120;

// Entries of every kind the build tells apart: bound to the metadata or not,
// with pictures referred to or none, with streams of their own, some big.
MdFixture ManyEntries() {
  MdFixture fixture;
  for (int p = 1; p <= 12; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "__Picture.%08X", p);
    fixture.pictures.push_back({name, std::string(500 + 97 * p, static_cast<char>('a' + p))});
  }
  for (int i = 0; i < kEntries; ++i) {
    std::string dialog = testing::PlainDialogLine("Поле " + std::to_string(i));
    if (i % 3 == 0) dialog += testing::MaskedFieldLine('K');  // needs the metadata
    if (i % 4 != 1) dialog += testing::PictureLine("PICTURE", std::to_string(1 + i % 12));
    fixture.entries.push_back(
        {.report = i % 5 != 0,
         .id = std::to_string(100 + i),
         .name = "Отчет" + std::to_string(i),
         .dialog = dialog,
         .work_book_streams = {{"MD Programm text", std::string(300 + 4111 * (i % 7), 'x')}}});
  }
  return fixture;
}

TEST(ExportAheadTest, EntriesBuiltSideBySideComeOutAsEachAloneAndInListOrder) {
  const MdFixture fixture = ManyEntries();
  ExportFixture all(fixture);
  all.run().pictures = true;
  all.run().checked.assign(kEntries, true);
  for (int i = 7; i < kEntries; i += 11) all.run().checked[i] = false;
  all.run().on_events = [&](int call) {
    all.run().calls.push_back("reached " + std::to_string(call));
  };
  all.Run();

  std::vector<int> expected;
  for (int i = 0; i < kEntries; ++i) {
    if (all.run().checked[i]) expected.push_back(i);
  }
  std::vector<int> landed;
  for (const ExportedFile& file : all.run().landed) landed.push_back(file.index);
  EXPECT_EQ(landed, expected);
  EXPECT_EQ(all.run().events, kEntries);
  ASSERT_EQ(all.run().statuses.size(), expected.size() + 1);
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(all.run().landed[k].entry_cp1251, all.run().entries[expected[k]]);
    EXPECT_EQ(all.run().statuses[k], testing::StatusOf(all.run().landed[k].path));
  }
  EXPECT_EQ(all.run().statuses.back(), testing::FinalStatus(static_cast<int>(expected.size())));
  // Reached (its marks read) before it lands.
  std::vector<std::string>& calls = all.run().calls;
  for (const int i : expected) {
    const auto reached = std::find(calls.begin(), calls.end(), "reached " + std::to_string(i));
    const auto landed_at = std::find(calls.begin(), calls.end(), "landed " + std::to_string(i));
    EXPECT_LT(reached - calls.begin(), landed_at - calls.begin()) << i;
  }

  // Each entry alone, in a configuration of its own folder.
  ExportFixture one(fixture);
  one.run().pictures = true;
  for (size_t k = 0; k < expected.size(); ++k) {
    const std::filesystem::path name = all.run().landed[k].path.filename();
    SCOPED_TRACE(name.string());
    one.run().checked.assign(kEntries, false);
    one.run().checked[expected[k]] = true;
    one.Run();
    EXPECT_EQ(testing::ReadFileBytes(all.out() / name), testing::ReadFileBytes(one.out() / name));
  }
}

}  // namespace
}  // namespace karvel
