// The export's files on their way to the disk: each finished file is staged
// beside its target on the worker that built it (written into a temporary
// of the durable-replace engine), and the landing thread puts a batch of
// them in place at once (one flush for the batch, the renames in list order,
// each folder flushed once). Windows, which has no one flush for many files,
// keeps the bytes until the batch lands and writes each there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "container/cfb/group_commit.h"
#include "exporter/core/views.h"

namespace karvel {

struct ExportFile {
  ExportedFile facts;
  // What the target's name held as the run began: the file lands only over
  // that, never over a file another program saved there since.
  std::optional<cfb::os::FileIdentity> expected;
#ifdef _WIN32
  std::string bytes;
#else
  cfb::os::StagedFile staged;
#endif
  // Set by the landing: on the disk under its name, or why not.
  bool landed = false;
  cfb::HRESULT hr = cfb::S_OK;
  std::filesystem::path failed;  // the target that failed
};

// On a worker: the finished bytes towards the target (facts.path). A failure
// is kept in file.hr and ends the run when the file's turn to land comes.
void StageExportFile(ExportFile& file, std::string bytes);

// On the landing thread, for one run: lands the files of a batch in order.
// False when one of them could not land: it carries the failure, those
// before it are in place, and it and those after keep their old content.
class ExportLanding {
 public:
  bool Land(std::vector<ExportFile>& batch);

 private:
#ifdef _WIN32
  cfb::os::GroupCommit commit_;
#else
  cfb::os::StagedLanding landing_;
#endif
};

}  // namespace karvel
