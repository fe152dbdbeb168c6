#include "bench/gen/bench.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/gen/md.h"
#include "bench/gen/measure.h"
#include "bench/gen/platform_written.h"
#include "container/cfb/cfb.h"
#include "container/error.h"

namespace gen {
namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

struct Scale {
  MdOptions md;
  int ert_files = 0;
};

Scale ScaleOf(bool tiny) {
  Scale scale;
  scale.md.seed = 77;
  if (tiny) {
    scale.md.reports = 20;
    scale.md.processings = 5;
    scale.md.pictures = 10;
    scale.ert_files = 40;
  } else {
    scale.md.reports = 1000;
    scale.md.processings = 200;
    scale.md.pictures = 500;
    scale.md.md_size = 40u << 20;
    scale.ert_files = 2000;
  }
  return scale;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed child ends the benchmark with its output shown.
ChildRun MustRun(const std::vector<std::string>& argv, const fs::path& output) {
  ChildRun run = RunChild(argv, output);
  if (run.exit_status != 0) {
    std::string command;
    for (const std::string& arg : argv) command += arg + " ";
    throw std::runtime_error("\"" + command + "\" failed (exit status " +
                             std::to_string(run.exit_status) + "):\n" + ReadFile(output));
  }
  return run;
}

struct Row {
  std::string workload;
  std::vector<double> ratios;
  std::string target;  // "<= 0.5"
  double limit = 0;    // the target value
  long peak_rss_kb = 0;
  double rss_limit_mib = 0;  // 0: no memory target
  bool judged = true;        // false: the target is judged on the other row of the pair
};

void PrintRow(std::FILE* out, const Row& row) {
  const Spread spread = SpreadOf(row.ratios);
  // Small shares (bytes read at open) need more digits than time ratios.
  const char* format = spread.max < 0.01 ? "%-52s %7.5f %7.5f %7.5f  %-7s %-4s"
                                         : "%-52s %7.3f %7.3f %7.3f  %-7s %-4s";
  std::fprintf(out, format, row.workload.c_str(), spread.median, spread.min, spread.max,
               row.target.c_str(),
               !row.judged                  ? "-"
               : spread.median <= row.limit ? "ok"
                                            : "MISS");
  if (row.rss_limit_mib > 0) {
    const double rss = row.peak_rss_kb / 1024.0;
    std::fprintf(out, " %8.1f %8.1f  %s", rss, row.rss_limit_mib,
                 rss <= row.rss_limit_mib ? "ok" : "MISS");
  }
  std::fputc('\n', out);
  std::fflush(out);
}

// Bytes of the streams in one top-level storage of a compound file.
uint64_t StreamBytes(const fs::path& file, std::u16string_view storage_name) {
  cfb::StoragePtr root, storage;
  container::Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
                   "open compound file");
  container::Check(root->OpenStorage(storage_name, cfb::STGM_SHARE_EXCLUSIVE, &storage), *root,
                   storage_name, "open storage");
  cfb::EnumPtr elements;
  container::Check(storage->EnumElements(&elements), file, storage->ElementPath(), "list storage");
  uint64_t total = 0;
  cfb::STATSTG stat;
  while (elements->Next(&stat) == cfb::S_OK) total += stat.size;
  return total;
}

struct TreeFigures {
  int ert_files = 0;
  int other_files = 0;
  uint64_t bytes = 0;
  uint64_t largest = 0;
};

TreeFigures FiguresOf(const fs::path& tree) {
  TreeFigures figures;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    if (!entry.is_regular_file()) continue;
    const uint64_t size = entry.file_size();
    (entry.path().extension() == ".ert" ? figures.ert_files : figures.other_files) += 1;
    figures.bytes += size;
    figures.largest = std::max(figures.largest, size);
  }
  return figures;
}

struct Baseline {
  double copy_seconds = 0;
  double sync_seconds = 0;
};

// cp -r, then the flush of what it wrote. Everything else is flushed first,
// so that the flush counts the copy's bytes only.
Baseline CopyTree(const fs::path& from, const fs::path& to, const fs::path& log) {
  MustRun({"sync"}, log);
  Baseline base;
  base.copy_seconds = MustRun({"cp", "-r", from.string(), to.string()}, log).seconds;
  base.sync_seconds = MustRun({"sync", "-f", to.string()}, log).seconds;
  return base;
}

// On tmpfs a flush costs nothing, and the copy baselines are judged plain;
// on a disk against the copy flushed too.
bool OnTmpfs(const fs::path& folder) {
  struct statfs info;
  constexpr long kTmpfsMagic = 0x01021994;
  return statfs(folder.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kTmpfsMagic;
}

// A pair of rows against one copy baseline, plain and flushed, with the
// target judged on the one that fits the file system.
std::pair<Row, Row> CopyRows(const std::string& name, const std::string& copy, double limit,
                             bool tmpfs) {
  char target[32];
  std::snprintf(target, sizeof target, "<= %.1f", limit);
  Row plain{name + " / " + copy, {}, target, limit};
  Row durable{name + " / " + copy + " + sync", {}, target, limit};
  plain.judged = tmpfs;
  durable.judged = !tmpfs;
  return {plain, durable};
}

// unpack --source of the metadata file and pack of its tree, each against
// cp -r of the tree.
void SourceTreeRows(std::FILE* out, const std::string& ertkit, const fs::path& md,
                    const fs::path& work, int reps, bool tmpfs, const fs::path& log) {
  auto [unpack_plain, unpack_durable] = CopyRows("unpack --source", "cp -r tree", 2.0, tmpfs);
  auto [pack_plain, pack_durable] = CopyRows("pack, source tree", "cp -r tree", 2.0, tmpfs);
  // unpack flushes nothing, as cp -r: judged on the plain row everywhere.
  unpack_plain.judged = true;
  unpack_durable.judged = false;
  const fs::path tree = work / "source", copy = work / "source-copy", packed = work / "packed.MD";
  // An ertkit of before the source tree (--ertkit OLD) answers with its usage.
  fs::remove_all(tree);
  if (RunChild({ertkit, "unpack", "--source", md.string(), tree.string()}, log).exit_status == 2) {
    std::fprintf(out, "unpack --source, pack of its tree: skipped, %s has no unpack --source\n",
                 ertkit.c_str());
    fs::remove_all(tree);
    return;
  }
  for (int r = 0; r < reps; ++r) {
    fs::remove_all(tree);
    const ChildRun unpack =
        MustRun({ertkit, "unpack", "--source", md.string(), tree.string()}, log);
    fs::remove_all(copy);
    const Baseline base = CopyTree(tree, copy, log);
    fs::remove_all(copy);
    const ChildRun pack = MustRun({ertkit, "pack", tree.string(), packed.string()}, log);
    fs::remove(packed);
    const double synced = base.copy_seconds + base.sync_seconds;
    unpack_plain.ratios.push_back(unpack.seconds / base.copy_seconds);
    unpack_durable.ratios.push_back(unpack.seconds / synced);
    pack_plain.ratios.push_back(pack.seconds / base.copy_seconds);
    pack_durable.ratios.push_back(pack.seconds / synced);
    unpack_plain.peak_rss_kb = std::max(unpack_plain.peak_rss_kb, unpack.peak_rss_kb);
    pack_plain.peak_rss_kb = std::max(pack_plain.peak_rss_kb, pack.peak_rss_kb);
  }
  fs::remove_all(tree);
  for (const Row* row : {&unpack_plain, &unpack_durable, &pack_plain, &pack_durable})
    PrintRow(out, *row);
}

double Seconds(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor of a durable, atomic write of the files under `from`, timed
// inside a child that has read them first: seconds.
double DurableFloorSeconds(const std::string& self, const fs::path& from, const fs::path& to,
                           const fs::path& report, const fs::path& log) {
  fs::remove_all(to);
  MustRun({"sync"}, log);
  MustRun({self, "bench", "--child", "floor", from.string(), to.string()}, report);
  const std::string text = ReadFile(report);
  const size_t at = text.find("seconds ");
  if (at == std::string::npos) throw std::runtime_error("the floor child printed: " + text);
  fs::remove_all(to);
  return std::stod(text.substr(at + 8));
}

// The configuration written again by the platform's storage, or an empty
// path with a note of why its rows are skipped.
fs::path PlatformWritten(const BenchOptions& options, const fs::path& md, const fs::path& work,
                         const fs::path& log, std::FILE* out) {
  std::string why;
  if (!CanRunStg(options.stg, &why)) {
    std::fprintf(out, "platform-written configuration: its rows are skipped: %s\n", why.c_str());
    return {};
  }
  const fs::path written = work / "platform" / "1Cv7.MD";
  fs::create_directories(written.parent_path());
  const double seconds = Seconds([&] {
    MustRun({options.ertbench.string(), "gen", "through-platform", md.string(), written.string(),
             "--stg", options.stg.string()},
            log);
  });
  const bool reused = ReadFile(log).find("reused") != std::string::npos;
  std::fprintf(out,
               "written by the platform's storage (stg build, Wine's ole32): %s: %.1f MB (%s)\n",
               written.c_str(), fs::file_size(written) / kMiB,
               reused ? "kept from an earlier run: the same tree and stg"
                      : (std::to_string(static_cast<int>(seconds + 0.5)) + " s").c_str());
  return written;
}

}  // namespace

int RunBench(const BenchOptions& options, std::FILE* out) {
  const Scale scale = ScaleOf(options.tiny);
  const int reps = std::max(options.reps, 1);
  const bool own_dir = options.work_dir.empty();
  const fs::path work =
      own_dir ? fs::temp_directory_path() / ("ertkit-bench-" + std::to_string(getpid()))
              : options.work_dir;
  const std::string ertkit = options.ertkit.string();
  const std::string self = options.ertbench.string();
  const fs::path log = work / "child.log";

  int result = 0;
  try {
    fs::remove_all(work / "md");
    fs::remove_all(work / "tree");
    fs::remove_all(work / "staging");
    fs::create_directories(work / "md");
    // The children stage pictures here (their system temporary folder), so
    // that the benchmark can remove what a timed catalogue build left.
    fs::create_directories(work / "staging");
    setenv("TMPDIR", (work / "staging").c_str(), 1);

    std::fprintf(out, "ertbench bench: scale %s, %d repetitions, %u cores, folder %s\n",
                 options.tiny ? "tiny" : "full", reps, std::thread::hardware_concurrency(),
                 work.c_str());

    // The inputs, made by children so that this process stays small: a
    // child's peak memory counts what it inherited at fork.
    const fs::path md = work / "md" / "1Cv7.MD";
    const double md_seconds = Seconds([&] {
      MustRun({self, "gen", "md", md.string(), "--reports", std::to_string(scale.md.reports),
               "--processings", std::to_string(scale.md.processings), "--pictures",
               std::to_string(scale.md.pictures), "--md-size", std::to_string(scale.md.md_size),
               "--seed", std::to_string(scale.md.seed)},
              log);
    });
    const uint64_t md_size = fs::file_size(md);
    const uint64_t picture_bytes = StreamBytes(md, u"Picture");
    std::fprintf(out,
                 "generated %s: %.1f MB, %d reports, %d processings, %d pictures (%.1f MB), "
                 "metadata stream %.1f MB (%.1f s)\n",
                 md.c_str(), md_size / kMiB, scale.md.reports, scale.md.processings,
                 scale.md.pictures, picture_bytes / kMiB, StreamBytes(md, u"Metadata") / kMiB,
                 md_seconds);
    const fs::path tree = work / "tree";
    const double tree_seconds = Seconds([&] {
      MustRun({self, "gen", "ert-tree", tree.string(), "--files", std::to_string(scale.ert_files),
               "--seed", "78"},
              log);
    });
    const TreeFigures ert = FiguresOf(tree);
    std::fprintf(out,
                 "generated %s: %d .ert files, %d other files, %.1f MB, largest %.2f MB (%.1f s)\n",
                 tree.c_str(), ert.ert_files, ert.other_files, ert.bytes / kMiB, ert.largest / kMiB,
                 tree_seconds);
    // The same tree, written by the platform's storage as every real
    // configuration is.
    const fs::path platform_md = PlatformWritten(options, md, work, log, out);
    struct Configuration {
      fs::path md;
      std::string label;  // "" for the generator's own file
      double export_rss_limit = 0;
    };
    // The memory bound of the catalogue and the export: twice the file,
    // its pictures and 64 MB.
    auto rss_limit = [&](const fs::path& file) {
      return (2.0 * fs::file_size(file) + static_cast<double>(picture_bytes)) / kMiB + 64;
    };
    std::vector<Configuration> configurations = {{md, "", rss_limit(md)}};
    if (!platform_md.empty()) {
      configurations.push_back({platform_md, "platform MD", rss_limit(platform_md)});
    }
    const bool tmpfs = OnTmpfs(work);
    std::fprintf(out,
                 "ratios: workload time / baseline time, same repetition; \"+ sync\": the copy "
                 "flushed to disk, as every file the programs write is; targets judged on the %s "
                 "row of each pair (%s); \"durable floor\": the same files written under "
                 "temporary names, one syncfs, renamed, one syncfs, judged on a disk only\n\n",
                 tmpfs ? "plain" : "\"+ sync\"", tmpfs ? "tmpfs" : "a disk");

    const double optimize_rss_limit = 2.0 * ert.largest / kMiB + 64;

    std::fprintf(out, "%-52s %7s %7s %7s  %-7s %-4s %8s %8s\n", "workload / baseline", "median",
                 "min", "max", "target", "", "RSS MB", "limit MB");

    // Bytes read by opening the metadata file.
    {
      const fs::path report = work / "open.txt";
      MustRun({self, "bench", "--child", "open", md.string()}, report);
      const std::string text = ReadFile(report);
      const size_t at = text.find("read ");
      if (at == std::string::npos) throw std::runtime_error("the open child printed: " + text);
      const uint64_t read = std::stoull(text.substr(at + 5));
      Row row{
          "bytes read at open / MD size", {static_cast<double>(read) / md_size}, "<= 0.01", 0.01};
      PrintRow(out, row);
    }

    // Catalogue build (with the picture staging) against cp of the file.
    // The staged files stay until the window closes: not part of the build.
    for (const Configuration& configuration : configurations) {
      const std::string label = configuration.label.empty() ? "" : ", " + configuration.label;
      Row row{"catalogue build" + label + " / cp MD", {}, "<= 0.5", 0.5};
      for (int r = 0; r < reps; ++r) {
        const fs::path copy = work / "copy.MD";
        const ChildRun base = MustRun({"cp", configuration.md.string(), copy.string()}, log);
        fs::remove(copy);
        fs::remove_all(work / "catalogue");
        const ChildRun run = MustRun({self, "bench", "--child", "catalogue",
                                      configuration.md.string(), (work / "catalogue").string()},
                                     log);
        for (const fs::directory_entry& left : fs::directory_iterator(work / "staging")) {
          fs::remove_all(left.path());
        }
        row.ratios.push_back(run.seconds / base.seconds);
        row.peak_rss_kb = std::max(row.peak_rss_kb, run.peak_rss_kb);
      }
      row.rss_limit_mib = configuration.export_rss_limit;
      PrintRow(out, row);
    }

    // Export of every entry against cp -r of what it wrote, and against the
    // floor of a durable write of the same files.
    for (const Configuration& configuration : configurations) {
      for (const bool pictures : {false, true}) {
        const std::string label = configuration.label.empty() ? "" : configuration.label + ", ";
        const std::string name = "export, " + label + (pictures ? "pictures on" : "pictures off");
        auto [plain, durable] = CopyRows(name, "cp -r out", 1.0, tmpfs);
        // The floor is the disk's: on tmpfs its flushes cost nothing.
        Row floor{name + " / durable floor", {}, "<= 1.2", 1.2};
        floor.judged = !tmpfs;
        const fs::path out_dir = work / "out";
        const fs::path copy = work / "out-copy";
        for (int r = 0; r < reps; ++r) {
          fs::remove_all(out_dir);
          std::vector<std::string> argv = {ertkit, "export", configuration.md.string(), "--out",
                                           out_dir.string()};
          if (pictures) argv.push_back("--pictures");
          const ChildRun run = MustRun(argv, log);
          fs::remove_all(copy);
          const Baseline base = CopyTree(out_dir, copy, log);
          fs::remove_all(copy);
          const double floor_seconds =
              DurableFloorSeconds(self, out_dir, work / "out-floor", work / "floor.txt", log);
          plain.ratios.push_back(run.seconds / base.copy_seconds);
          durable.ratios.push_back(run.seconds / (base.copy_seconds + base.sync_seconds));
          floor.ratios.push_back(run.seconds / floor_seconds);
          plain.peak_rss_kb = std::max(plain.peak_rss_kb, run.peak_rss_kb);
        }
        plain.rss_limit_mib = configuration.export_rss_limit;
        PrintRow(out, plain);
        PrintRow(out, durable);
        PrintRow(out, floor);
      }
    }
    fs::remove_all(work / "out");

    SourceTreeRows(out, ertkit, md, work, reps, tmpfs, log);

    // The optimizer on a fresh copy of the tree, against making that copy.
    {
      auto [plain, durable] = CopyRows("optimize", "cp -r tree", 0.5, tmpfs);
      const fs::path copy = work / "tree-copy";
      std::string last_line;
      for (int r = 0; r < reps; ++r) {
        fs::remove_all(copy);
        const Baseline base = CopyTree(tree, copy, log);
        const ChildRun run = MustRun({ertkit, "optimize", copy.string()}, log);
        plain.ratios.push_back(run.seconds / base.copy_seconds);
        durable.ratios.push_back(run.seconds / (base.copy_seconds + base.sync_seconds));
        plain.peak_rss_kb = std::max(plain.peak_rss_kb, run.peak_rss_kb);
        const std::string text = ReadFile(log);
        const size_t end = text.find_last_not_of('\n');
        const size_t begin = end == std::string::npos ? std::string::npos : text.rfind('\n', end);
        last_line = end == std::string::npos
                        ? ""
                        : text.substr(begin == std::string::npos ? 0 : begin + 1,
                                      end - (begin == std::string::npos ? 0 : begin + 1) + 1);
      }
      fs::remove_all(copy);
      plain.rss_limit_mib = optimize_rss_limit;
      PrintRow(out, plain);
      PrintRow(out, durable);
      std::fprintf(out, "\noptimizer summary: %s\n", last_line.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(out, "ertbench bench: %s\n", error.what());
    result = 1;
  }
  if (!options.keep && own_dir) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return result;
}

}  // namespace gen
