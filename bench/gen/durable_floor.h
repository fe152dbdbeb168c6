// The floor under any durable, atomic write of a set of files: every file
// written under a temporary name beside its own, one syncfs, every
// temporary renamed over its name, one syncfs. No program that makes each
// file appear whole and survive a power cut can do with less: the export is
// measured against it.
#pragma once

#include <filesystem>

namespace gen {

// Seconds of each step, and of all four.
struct FloorSeconds {
  double write = 0;  // the folders made, every file written under its temporary name
  double first_flush = 0;
  double rename = 0;
  double second_flush = 0;
  double Total() const { return write + first_flush + rename + second_flush; }
};

// Reads every regular file under `from` into memory, then writes the same
// tree under `to` (created, with its folders) in those four steps and
// times them; the reading is not timed. Raises std::runtime_error naming
// the file and the call that failed.
FloorSeconds WriteDurableFloor(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace gen
