// A run over a copy of the real files written by the 1C platform: each file
// is changed or left alone as its dialog says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "optimizer/core/run.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::ElementTree;
using ::ostrina_test::Optimized;
using ::ostrina_test::ReadCompoundFile;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
namespace fs = std::filesystem;

class RecordingView : public RunView {
 public:
  void ShowStatus(const std::string&) override {}
  void AppendLogLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

TEST(SamplesTest, EachFileAsItsDialogSays) {
  const fs::path samples = fs::path(ERT_SHARED_DIR) / "samples";
  if (!fs::exists(samples)) GTEST_SKIP() << samples << " is absent";
  // Whether the dialog holds a masked field of a metadata type (B, O, ...).
  const std::map<std::string, bool> kBound = {
      {"vetrf-OtchetPoVSD.ert", false},            // masked fields of type D only
      {"vetrf-VSD_NastroykiZhurnala.ert", false},  // no masked fields
      {"vetrf-Merkuriy_GlobalnyyModul.ert", false},
      {"vetrf-Merkuriy_Obmen.ert", true},               // types B, D, N, U
      {"exchangeplan-EnterpriseData_1_2_1.ert", true},  // types B and O
  };
  ScratchDir dir;
  std::map<std::string, std::string> bytes;
  std::map<std::string, ElementTree> elements;
  for (const auto& [name, bound] : kBound) {
    if (!fs::exists(samples / name)) continue;
    fs::copy_file(samples / name, dir.path() / name);
    fs::permissions(dir.path() / name, fs::perms::owner_write, fs::perm_options::add);
    bytes[name] = ReadFileBytes(dir.path() / name);
    elements[name] = ReadCompoundFile(dir.path() / name);
  }
  fs::copy_file(samples / "vetrf-1Cv7.MD", dir.path() / "vetrf-1Cv7.MD");

  RecordingView view;
  const RunCounts counts = RunOptimization(dir.folder(), view);

  EXPECT_EQ(counts.found, static_cast<int>(bytes.size()));
  int shrunk = 0;
  for (const auto& [name, original] : bytes) {
    const fs::path file = dir.path() / name;
    const bool logged = std::any_of(view.lines.begin(), view.lines.end(), [&](const auto& line) {
      return line.rfind(file.string() + "  ", 0) == 0;
    });
    if (kBound.at(name)) {
      EXPECT_EQ(ReadFileBytes(file), original) << name << " needs its metadata: untouched";
      EXPECT_FALSE(logged) << name;
    } else {
      // Rewritten only when it gets smaller: otherwise left byte for byte.
      if (logged) {
        EXPECT_EQ(ReadCompoundFile(file), Optimized(elements[name])) << name;
        EXPECT_LT(fs::file_size(file), original.size()) << name;
      } else {
        EXPECT_EQ(ReadFileBytes(file), original) << name;
      }
      shrunk += logged;
    }
  }
  EXPECT_EQ(counts.shrunk, shrunk);
  EXPECT_GE(shrunk, 1) << "the 31 KB metadata stream of Merkuriy_GlobalnyyModul must go";
  EXPECT_EQ(ReadFileBytes(dir.path() / "vetrf-1Cv7.MD"), ReadFileBytes(samples / "vetrf-1Cv7.MD"));
  for (const std::string& line : view.lines)
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("пропущен"))) << line;
}

}  // namespace
}  // namespace ostrina
