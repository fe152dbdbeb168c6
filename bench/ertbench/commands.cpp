// ertbench gen: synthetic configurations, report trees and the demo
// configuration. ertbench bench: the benchmark of the core against plain
// copies (its workloads run as child processes of ertkit and of this same
// program).
#include "bench/ertbench/commands.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/gen/bench.h"
#include "bench/gen/demo.h"
#include "bench/gen/durable_floor.h"
#include "bench/gen/ert_tree.h"
#include "bench/gen/md.h"
#include "bench/gen/platform_written.h"
#include "container/cfb/cfb.h"
#include "container/error.h"
#include "exporter/core/catalogue.h"

namespace ertbench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGenUsage =
    "gen md OUT.MD [--reports N] [--processings M] [--pictures P] [--meta-size BYTES]\n"
    "                  [--md-size BYTES] [--seed S]\n"
    "       ertbench gen ert-tree DIR --files K [--seed S]\n"
    "       ertbench gen demo OUT.MD\n"
    "       ertbench gen through-platform FROM.MD OUT.MD [--stg PATH]";
constexpr const char* kBenchUsage =
    "bench [--scale full|tiny] [--reps R] [--dir DIR] [--keep] [--ertkit PATH] [--stg PATH]";

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: ertbench %s\n", usage);
  return 2;
}

// A whole number from 0 to max, or false with a message naming the option.
// The limits keep the generator, which builds a file in memory before
// writing it, within a machine's memory.
bool ParseCount(const std::string& option, const std::string& text, uint64_t* value,
                uint64_t max = 100000) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  if (text.empty() || error != std::errc() || stop != end) {
    std::fprintf(stderr, "ertbench: %s: \"%s\" is not a whole number\n", option.c_str(),
                 text.c_str());
    return false;
  }
  if (*value > max) {
    std::fprintf(stderr, "ertbench: %s: %s is more than %llu\n", option.c_str(), text.c_str(),
                 static_cast<unsigned long long>(max));
    return false;
  }
  return true;
}

void CreateParentFolder(const fs::path& file) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
}

int GenMd(const Args& args) {
  if (args.size() < 2 || args[1].starts_with("--")) return Usage(kGenUsage);
  gen::MdOptions options;
  for (size_t i = 2; i < args.size(); i += 2) {
    uint64_t value = 0;
    if (i + 1 >= args.size()) return Usage(kGenUsage);
    const bool bytes = args[i] == "--meta-size" || args[i] == "--md-size";
    const bool seed = args[i] == "--seed";
    const uint64_t max = seed ? UINT64_MAX : bytes ? (1ull << 30) : 100000;
    if (!ParseCount(args[i], args[i + 1], &value, max)) return 2;
    const int count = static_cast<int>(value);
    if (args[i] == "--reports") {
      options.reports = count;
    } else if (args[i] == "--processings") {
      options.processings = count;
    } else if (args[i] == "--pictures") {
      options.pictures = count;
    } else if (args[i] == "--meta-size") {
      options.meta_size = static_cast<size_t>(value);
    } else if (args[i] == "--md-size") {
      options.md_size = static_cast<size_t>(value);
    } else if (args[i] == "--seed") {
      options.seed = value;
    } else {
      return Usage(kGenUsage);
    }
  }
  const fs::path out = args[1];
  CreateParentFolder(out);
  gen::MdSummary summary;
  gen::WriteCompoundFile(gen::BuildMd(options, &summary), out);
  std::printf("%s: %d reports, %d processings, %d pictures, %llu bytes\n", out.c_str(),
              options.reports, options.processings, options.pictures,
              static_cast<unsigned long long>(fs::file_size(out)));
  return 0;
}

int GenErtTree(const Args& args) {
  if (args.size() < 2 || args[1].starts_with("--")) return Usage(kGenUsage);
  uint64_t files = 0;
  uint64_t seed = 1;
  bool have_files = false;
  for (size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Usage(kGenUsage);
    if (args[i] == "--files") {
      if (!ParseCount(args[i], args[i + 1], &files)) return 2;
      have_files = true;
    } else if (args[i] == "--seed") {
      if (!ParseCount(args[i], args[i + 1], &seed, UINT64_MAX)) return 2;
    } else {
      return Usage(kGenUsage);
    }
  }
  if (!have_files) return Usage(kGenUsage);
  const gen::ErtTreeSummary summary = gen::WriteErtTree(args[1], static_cast<int>(files), seed);
  std::printf("%s: %d .ert files (%d shrinkable), %d other files, %llu bytes\n", args[1].c_str(),
              summary.files, summary.shrinkable, summary.other_files,
              static_cast<unsigned long long>(summary.bytes));
  return 0;
}

int GenDemo(const Args& args) {
  if (args.size() != 2) return Usage(kGenUsage);
  const fs::path out = args[1];
  CreateParentFolder(out);
  gen::WriteCompoundFile(gen::BuildDemoMd(), out);
  return 0;
}

// FROM's tree written again through the platform's storage (stg build);
// kept when OUT already holds that tree from the same stg.
int GenThroughPlatform(const Args& args) {
  if (args.size() != 3 && !(args.size() == 5 && args[3] == "--stg")) return Usage(kGenUsage);
  const fs::path from = args[1];
  const fs::path out = args[2];
  const fs::path stg = args.size() == 5 ? fs::path(args[4]) : fs::path(ERTBENCH_STG);
  std::string why;
  if (!gen::CanRunStg(stg, &why)) {
    std::fprintf(stderr, "ertbench: %s\n", why.c_str());
    return 1;
  }
  CreateParentFolder(out);
  const gen::PlatformBuild build = gen::WriteThroughPlatform(stg, from, out);
  std::printf("%s: %s, %llu bytes\n", out.c_str(),
              build == gen::PlatformBuild::kReused
                  ? "reused (the same tree, written by the same stg)"
                  : "written by the platform's storage",
              static_cast<unsigned long long>(fs::file_size(out)));
  return 0;
}

// The four steps of the floor, timed: prints "seconds S" and each step's.
int ChildFloor(const fs::path& from, const fs::path& to) {
  const gen::FloorSeconds seconds = gen::WriteDurableFloor(from, to);
  std::printf("seconds %.6f (write %.6f, syncfs %.6f, rename %.6f, syncfs %.6f)\n", seconds.Total(),
              seconds.write, seconds.first_flush, seconds.rename, seconds.second_flush);
  return 0;
}

// Bytes this process has read through read() and friends so far.
uint64_t ReadCharacters() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// The open of a metadata file, as the catalogue does it: prints "read N".
int ChildOpen(const fs::path& md) {
  const uint64_t before = ReadCharacters();
  cfb::StoragePtr root;
  container::Check(cfb::StgOpenStorage(md, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), md, "",
                   "open compound file");
  const uint64_t after = ReadCharacters();
  std::printf("read %llu\n", static_cast<unsigned long long>(after - before));
  return 0;
}

class SilentCatalogue : public karvel::CatalogueView {
 public:
  void ClearList() override {}
  void AppendEntry(const std::string&) override {}
  void SetCaption(const std::string&) override {}
  void ShowNotice(const std::string&) override {}
  void CheckAll() override {}
};

// The window's catalogue build with its picture staging. The window's close,
// which deletes the staged files, is another event: the benchmark removes
// them itself, outside the measured time.
int ChildCatalogue(const fs::path& md, const fs::path& export_dir) {
  karvel::WorkingState state;
  SilentCatalogue view;
  karvel::BuildCatalogue(state, md, view, karvel::CatalogueOptions{}, export_dir);
  // Ends here without the close, which would remove the staged copies: the
  // benchmark removes their folder after this child, outside the timing.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int Gen(const Args& args) {
  if (args.empty()) return Usage(kGenUsage);
  if (args[0] == "md") return GenMd(args);
  if (args[0] == "ert-tree") return GenErtTree(args);
  if (args[0] == "demo") return GenDemo(args);
  if (args[0] == "through-platform") return GenThroughPlatform(args);
  return Usage(kGenUsage);
}

int Bench(const Args& args) {
  if (args.size() >= 3 && args[0] == "--child") {
    if (args[1] == "open" && args.size() == 3) return ChildOpen(args[2]);
    if (args[1] == "catalogue" && args.size() == 4) return ChildCatalogue(args[2], args[3]);
    if (args[1] == "floor" && args.size() == 4) return ChildFloor(args[2], args[3]);
    return Usage(kBenchUsage);
  }
  gen::BenchOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--scale" && has_value && (args[i + 1] == "full" || args[i + 1] == "tiny")) {
      options.tiny = args[++i] == "tiny";
    } else if (args[i] == "--reps" && has_value) {
      uint64_t reps = 0;
      const std::string& option = args[i++];
      if (!ParseCount(option, args[i], &reps, 1000) || reps == 0) return Usage(kBenchUsage);
      options.reps = static_cast<int>(reps);
    } else if (args[i] == "--dir" && has_value) {
      options.work_dir = args[++i];
    } else if (args[i] == "--keep") {
      options.keep = true;
    } else if (args[i] == "--ertkit" && has_value) {
      options.ertkit = args[++i];
    } else if (args[i] == "--stg" && has_value) {
      options.stg = args[++i];
    } else {
      return Usage(kBenchUsage);
    }
  }
  options.ertbench = fs::read_symlink("/proc/self/exe");
  if (options.ertkit.empty()) options.ertkit = ERTBENCH_ERTKIT;
  if (options.stg.empty()) options.stg = ERTBENCH_STG;
  return gen::RunBench(options, stdout);
}

}  // namespace ertbench
