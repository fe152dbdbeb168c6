/*
 * Has a small Python script list a compound file through olefile and parses what it prints into an
 * ElementTree. Each element comes back as one line of three words: its path in hex, S or F, and
 * its contents in hex. The exit status is checked before any line is parsed, since error text
 * shares the same output.
 */
#include "tests/support/olefile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/shell.h"

namespace ert_test {
namespace {

// Takes two digits at a time, so "4142" gives "AB"; an odd last digit is dropped.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

ElementTree ReadTreeWithOlefile(const std::filesystem::path& file, bool* available) {
  *available = false;
  ElementTree tree;
  if (!std::filesystem::exists("/usr/bin/python3")) return tree;
  // Names and contents go through hex, so that no byte of them is lost.
  const std::string script =
      "import sys, olefile\n"
      "ole = olefile.OleFileIO(sys.argv[1])\n"
      "for entry in ole.listdir(streams=True, storages=True):\n"
      "    path = '/'.join(entry)\n"
      "    kind = ole.get_type(entry)\n"
      "    data = ole.openstream(entry).read().hex() if kind == olefile.STGTY_STREAM else ''\n"
      "    print(path.encode('utf-8').hex(), 'S' if kind == olefile.STGTY_STORAGE else 'F', "
      "data or '-')\n";
  // Beside the system's temporary files, never beside the file read.
  static std::atomic<int> counter{0};
  const std::filesystem::path script_file =
      std::filesystem::temp_directory_path() /
      ("ert-olefile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".py");
  std::ofstream(script_file) << script;
  const std::string command =
      "/usr/bin/python3 '" + script_file.string() + "' '" + file.string() + "' 2>&1";
  int status = -1;
  const std::string output = RunShell(command, &status);
  std::filesystem::remove(script_file);
  if (status != 0) {
    // Only a missing module leaves `available` false here; any other failure is reported against
    // the file.
    if (output.find("No module named 'olefile'") != std::string::npos) return tree;
    *available = true;
    ADD_FAILURE() << "olefile cannot read " << file << ": " << output;
    return tree;
  }
  *available = true;
  std::istringstream lines(output);
  std::string path_hex, kind, data;
  while (lines >> path_hex >> kind >> data) {
    const std::string path = FromHex(path_hex);
    if (kind == "S") {
      tree[path + "/"] = "";
    } else {
      // The script prints "-" for empty contents because >> skips blanks and would otherwise take
      // the next line's path as data.
      tree[path] = data == "-" ? "" : FromHex(data);
    }
  }
  return tree;
}

}  // namespace ert_test
