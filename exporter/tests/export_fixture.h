// Shared set-up of the export tests: a configuration written, its catalogue
// built, and the export run over all its entries.
#pragma once

#include <string>
#include <vector>

#include "exporter/core/catalogue.h"
#include "exporter/core/export.h"
#include "exporter/tests/md_fixture.h"
#include "exporter/tests/test_views.h"

namespace karvel::testing {

class ExportFixture {
 public:
  explicit ExportFixture(const MdFixture& fixture) : md_(dir_.path() / "1Cv7.MD") {
    WriteMd(md_, fixture);
    md_bytes_ = ReadFileBytes(md_);
    BuildCatalogue(state_, md_, catalogue_);
    run_.entries = catalogue_.entries;
  }

  const std::filesystem::path& md() const { return md_; }
  std::filesystem::path out() const { return dir_.path() / "OutExtForms"; }
  WorkingState& state() { return state_; }
  RecordingExport& run() { return run_; }
  const std::string& md_bytes() const { return md_bytes_; }
  void Run() { ExportRun(state_, run_); }

 private:
  TempDir dir_;
  std::filesystem::path md_;
  std::string md_bytes_;
  WorkingState state_;
  RecordingCatalogue catalogue_;
  RecordingExport run_;
};

// Checks that olefile reads the file with the same tree and bytes as ours.
void ExpectOlefileAgrees(const std::filesystem::path& file);

}  // namespace karvel::testing
