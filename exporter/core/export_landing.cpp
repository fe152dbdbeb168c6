/*
 * Takes finished files to their targets in two steps. Staging notes the size and, off Windows,
 * writes the temporary at once, keeping a failure in the file itself. Landing then turns one count
 * and one status for the batch into results per file.
 */
#include "exporter/core/export_landing.h"

namespace karvel {

void StageExportFile(ExportFile& file, std::string bytes) {
  file.facts.bytes = bytes.size();
#ifdef _WIN32
  file.bytes = std::move(bytes);
#else
  file.hr = cfb::os::StageFile(file.facts.path, bytes, file.expected ? &*file.expected : nullptr,
                               &file.staged);
  if (cfb::Failed(file.hr)) file.failed = file.facts.path;
#endif
}

bool ExportLanding::Land(std::vector<ExportFile>& batch) {
#ifdef _WIN32
  for (ExportFile& file : batch) {
    if (file.expected) {
      commit_.Add(file.facts.path, std::move(file.bytes), *file.expected);
    } else {
      commit_.Add(file.facts.path, std::move(file.bytes));
    }
  }
  commit_.Seal();
  cfb::os::GroupCommit::Result result;
  commit_.TakeResult(/*wait=*/true, &result);
  const size_t done = result.done;
  const cfb::HRESULT hr = result.hr;
  const std::filesystem::path failed = result.failed;
#else
  // Those staged, up to the first that could not be.
  std::vector<cfb::os::StagedFile*> staged;
  for (ExportFile& file : batch) {
    if (cfb::Failed(file.hr)) break;
    staged.push_back(&file.staged);
  }
  const cfb::os::StagedLanding::Result result = landing_.Land(staged);
  const size_t done = result.done;
  cfb::HRESULT hr = result.hr;
  std::filesystem::path failed = result.failed;
  // The landing went well but was handed fewer files: with 2 of 5 done, batch[2] holds the staging
  // failure that now ends the batch.
  if (cfb::Succeeded(hr) && done < batch.size()) {
    hr = batch[done].hr;
    failed = batch[done].failed;
  }
#endif
  for (size_t i = 0; i < done && i < batch.size(); ++i) batch[i].landed = true;
  if (cfb::Succeeded(hr)) return true;
  // The count of files in place is also the index of the one that failed; the clamp covers a
  // failure reported after the last file.
  const size_t at = std::min(done, batch.size() - 1);
  batch[at].hr = hr;
  batch[at].failed = failed;
  return false;
}

}  // namespace karvel
