// The export over earlier files replaces what each name held as the run
// began: a file another program saves there while the run goes on stays,
// and the run stops at it with the reason, as at any file it cannot write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "container/error.h"
#include "exporter/tests/export_fixture.h"

namespace karvel {
namespace {

namespace fs = std::filesystem;
using testing::ExportFixture;
using testing::MdFixture;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

MdFixture ThreeReports() {
  MdFixture fixture;
  for (const char* name : {"A", "B", "C"}) {
    fixture.entries.push_back({.report = true, .id = name, .name = name, .dialog = "d"});
  }
  return fixture;
}

void SaveAsAnotherProgram(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.parent_path() / "~other.tmp";
  WriteFileBytes(temp, bytes);
  ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

TEST(ExportOverChangedFileTest, AFileSavedDuringTheRunStaysAndStopsTheRunThere) {
  struct Case {
    const char* name;
    bool earlier_file;  // OutExtForms/A.ert exists before the run
  } kCases[] = {{"saved over an earlier file", true}, {"made where there was none", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExportFixture run(ThreeReports());
    const fs::path a = run.out() / "A.ert";
    if (c.earlier_file) run.Run();
    run.run().statuses.clear();
    run.run().events = 0;
    // While the run is at B, another program saves A, whose new file has
    // not landed yet (it waits for its group).
    run.run().on_events = [&](int call) {
      if (call == 1) SaveAsAnotherProgram(a, "their save");
    };
    try {
      run.Run();
      ADD_FAILURE() << "the run went on over another program's save";
    } catch (const container::Error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("Выгрузка «A"), std::string::npos) << message;
      EXPECT_NE(message.find(a.string() + " изменён другой программой во время работы"),
                std::string::npos)
          << message;
    }
    EXPECT_TRUE(ReadFileBytes(a) == "their save");
    for (const std::string& status : run.run().statuses) {
      EXPECT_EQ(status.find("A.ert"), std::string::npos) << status;  // never shown as exported
    }
  }
}

}  // namespace
}  // namespace karvel
