#include "bench/gen/bench.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/gen/ert_tree.h"
#include "bench/gen/md.h"
#include "bench/gen/measure.h"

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
};

void PrintRow(std::FILE* out, const Row& row) {
  const Spread spread = SpreadOf(row.ratios);
  std::fprintf(out, "%-34s %7.3f %7.3f %7.3f  %-7s %-4s", row.workload.c_str(), spread.median,
               spread.min, spread.max, row.target.c_str(), spread.median <= row.limit ? "ok" : "MISS");
  if (row.rss_limit_mib > 0) {
    const double rss = row.peak_rss_kb / 1024.0;
    std::fprintf(out, " %8.1f %8.1f  %s", rss, row.rss_limit_mib,
                 rss <= row.rss_limit_mib ? "ok" : "MISS");
  }
  std::fputc('\n', out);
  std::fflush(out);
}

double Seconds(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int RunBench(const BenchOptions& options, std::FILE* out) {
  const Scale scale = ScaleOf(options.tiny);
  const int reps = std::max(options.reps, 1);
  const bool own_dir = options.work_dir.empty();
  const fs::path work =
      own_dir ? fs::temp_directory_path() / ("ertkit-bench-" + std::to_string(getpid()))
              : options.work_dir;
  const std::string self = options.ertkit.string();
  const fs::path log = work / "child.log";

  int result = 0;
  try {
    fs::remove_all(work / "md");
    fs::remove_all(work / "tree");
    fs::create_directories(work / "md");

    std::fprintf(out, "ertkit bench: scale %s, %d repetitions, %u cores, folder %s\n",
                 options.tiny ? "tiny" : "full", reps, std::thread::hardware_concurrency(),
                 work.c_str());

    // The inputs.
    const fs::path md = work / "md" / "1Cv7.MD";
    MdSummary summary;
    const double md_seconds = Seconds([&] { WriteCompoundFile(BuildMd(scale.md, &summary), md); });
    const uint64_t md_size = fs::file_size(md);
    std::fprintf(out,
                 "generated %s: %.1f MB, %d reports, %d processings, %d pictures (%.1f MB), "
                 "metadata stream %.1f MB (%.1f s)\n",
                 md.c_str(), md_size / kMiB, scale.md.reports, scale.md.processings,
                 scale.md.pictures, summary.picture_bytes / kMiB, summary.meta_bytes / kMiB,
                 md_seconds);
    const fs::path tree = work / "tree";
    ErtTreeSummary ert;
    const double tree_seconds = Seconds([&] { ert = WriteErtTree(tree, scale.ert_files, 78); });
    std::fprintf(out,
                 "generated %s: %d .ert files (%d shrinkable) and %d other files, %.1f MB, "
                 "largest %.2f MB (%.1f s)\n\n",
                 tree.c_str(), ert.files, ert.shrinkable, ert.other_files, ert.bytes / kMiB,
                 ert.largest / kMiB, tree_seconds);

    const double export_rss_limit =
        (2.0 * md_size + static_cast<double>(summary.picture_bytes)) / kMiB + 64;
    const double optimize_rss_limit = 2.0 * ert.largest / kMiB + 64;

    std::fprintf(out, "%-34s %7s %7s %7s  %-7s %-4s %8s %8s\n", "workload / baseline", "median",
                 "min", "max", "target", "", "RSS MB", "limit MB");

    // Bytes read by opening the metadata file.
    {
      const fs::path report = work / "open.txt";
      MustRun({self, "bench", "--child", "open", md.string()}, report);
      const std::string text = ReadFile(report);
      const uint64_t read = std::stoull(text.substr(text.find("read ") + 5));
      Row row{"bytes read at open / MD size", {static_cast<double>(read) / md_size}, "<= 0.01",
              0.01};
      PrintRow(out, row);
    }

    // Catalogue build (with the picture staging) against cp of the file.
    {
      Row row{"catalogue build / cp MD", {}, "<= 0.5", 0.5};
      for (int r = 0; r < reps; ++r) {
        const fs::path copy = work / "copy.MD";
        const ChildRun base = MustRun({"cp", md.string(), copy.string()}, log);
        fs::remove(copy);
        fs::remove_all(work / "catalogue");
        const ChildRun run = MustRun(
            {self, "bench", "--child", "catalogue", md.string(), (work / "catalogue").string()},
            log);
        row.ratios.push_back(run.seconds / base.seconds);
        row.peak_rss_kb = std::max(row.peak_rss_kb, run.peak_rss_kb);
      }
      row.rss_limit_mib = export_rss_limit;
      PrintRow(out, row);
    }

    // Export of every entry against cp -r of what it wrote.
    for (const bool pictures : {false, true}) {
      Row row{pictures ? "export, pictures on / cp -r out" : "export, pictures off / cp -r out",
              {}, "<= 1.5", 1.5};
      const fs::path out_dir = work / "out";
      const fs::path copy = work / "out-copy";
      for (int r = 0; r < reps; ++r) {
        fs::remove_all(out_dir);
        std::vector<std::string> argv = {self, "export", md.string(), "--out", out_dir.string()};
        if (pictures) argv.push_back("--pictures");
        const ChildRun run = MustRun(argv, log);
        fs::remove_all(copy);
        const ChildRun base = MustRun({"cp", "-r", out_dir.string(), copy.string()}, log);
        fs::remove_all(copy);
        row.ratios.push_back(run.seconds / base.seconds);
        row.peak_rss_kb = std::max(row.peak_rss_kb, run.peak_rss_kb);
      }
      row.rss_limit_mib = export_rss_limit;
      PrintRow(out, row);
    }
    fs::remove_all(work / "out");

    // The optimizer on a fresh copy of the tree, against making that copy.
    {
      Row row{"optimize / cp -r tree", {}, "<= 1.5", 1.5};
      const fs::path copy = work / "tree-copy";
      std::string last_line;
      for (int r = 0; r < reps; ++r) {
        fs::remove_all(copy);
        const ChildRun base = MustRun({"cp", "-r", tree.string(), copy.string()}, log);
        const ChildRun run = MustRun({self, "optimize", copy.string()}, log);
        row.ratios.push_back(run.seconds / base.seconds);
        row.peak_rss_kb = std::max(row.peak_rss_kb, run.peak_rss_kb);
        const std::string text = ReadFile(log);
        const size_t end = text.find_last_not_of("\n");
        const size_t begin = text.rfind('\n', end);
        last_line = text.substr(begin == std::string::npos ? 0 : begin + 1,
                                end == std::string::npos ? 0 : end - begin);
      }
      fs::remove_all(copy);
      row.rss_limit_mib = optimize_rss_limit;
      PrintRow(out, row);
      std::fprintf(out, "\noptimizer summary: %s\n", last_line.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(out, "ertkit bench: %s\n", error.what());
    result = 1;
  }
  if (!options.keep && own_dir) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return result;
}

}  // namespace gen
