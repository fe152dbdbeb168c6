/*
 * Plans and builds the elements of a workbook: WorkBookOfBudget turns a byte budget into sizes,
 * and WorkBookElements makes streams of those sizes. The contents list is written first and must
 * name the same streams that are added after it. Leading and trailing entries are only listed
 * here; their elements are not created.
 */
#include "bench/gen/workbook.h"

#include <algorithm>

#include "bench/gen/words.h"

namespace gen {
namespace {

constexpr size_t kEmptyPageBytes = 147;  // a spreadsheet with no cell

std::string Profile(Random& random) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uuid;
  for (int i = 0; i < 32; ++i) uuid += kHex[random.Next() % 16];
  return "{\n{\"MoxelName\",\"\",\"\"},\n{\"MoxelPos\",\"0\",\"\"},\n{\"UUID\",\"" + uuid +
         "\",\"\"},\n{\"Entry\",\"1\",\"\"},\n{\"MoxelNextMode\",\"1\",\"\"}}";
}

// A spreadsheet page: the MOXCEL header, then cells (texts among binary
// records) up to the size.
std::string Page(size_t size, Random& random) {
  std::string page = "MOXCEL";
  page.resize(kEmptyPageBytes, '\0');
  page[11] = 6;
  // A size below the header's still gives a whole header, so a page of size 0 is an empty
  // spreadsheet.
  const size_t target = std::max(size, kEmptyPageBytes);
  while (page.size() < target) {
    if (random.Chance(0.5)) {
      page += Phrase(random);
    } else {
      page += random.Bytes(static_cast<size_t>(random.Between(8, 64)));
    }
  }
  // The last piece may run past the target; cutting it makes the size exact.
  page.resize(target);
  return page;
}

}  // namespace

std::vector<Node> WorkBookElements(const WorkBookOptions& options, Random& random) {
  std::vector<ContentsEntry> entries = options.leading_entries;
  entries.push_back({"DialogEditor", "Dialog Stream", "Dialog Form"});
  entries.push_back({"TextDocument", "MD Programm text", "Module text"});
  for (size_t i = 0; i < options.page_bytes.size(); ++i) {
    const std::string name = "Page." + std::to_string(i + 1);
    // The first page has a fixed title; each later one draws a caption.
    entries.push_back(
        {"Moxcel.Worksheet", name, i == 0 ? std::string("Moxel WorkPlace") : Caption(random)});
  }
  entries.insert(entries.end(), options.trailing_entries.begin(), options.trailing_entries.end());

  std::vector<Node> elements;
  elements.push_back(Node::Stream("Container.Contents", ContainerContents(entries)));
  elements.push_back(Node::Stream("Container.Profile", Profile(random)));
  elements.push_back(Node::Stream("Dialog Stream", DialogStream(options.dialog, random)));
  elements.push_back(Node::Stream("MD Programm text", random.Bytes(options.module_bytes)));
  for (size_t i = 0; i < options.page_bytes.size(); ++i) {
    elements.push_back(
        Node::Stream("Page." + std::to_string(i + 1), Page(options.page_bytes[i], random)));
  }
  return elements;
}

WorkBookOptions WorkBookOfBudget(size_t budget, Random& random) {
  WorkBookOptions options;
  // About 290 bytes per control line.
  options.dialog.controls = static_cast<int>(random.LogUniform(4, 120));
  const size_t dialog = static_cast<size_t>(options.dialog.controls) * 290 + 400;
  // The rest goes to the module and the pages, spread so that some entries
  // are several times larger than others (mean factor about 1).
  const double spread = static_cast<double>(random.LogUniform(300, 3000)) / 1170.0;
  // The comparison keeps the unsigned subtraction from wrapping when the dialog alone uses up the
  // budget. With 20000 bytes and 20 controls the dialog takes 6200, leaving 13800 before the
  // spread.
  const size_t rest =
      static_cast<size_t>(static_cast<double>(budget > dialog ? budget - dialog : 1024) * spread);
  const double module_share = 0.3 + 0.4 * random.Unit();
  options.module_bytes = std::max<size_t>(2, static_cast<size_t>(rest * module_share));
  const int64_t roll = random.Between(0, 99);
  // Of 100 rolls, 15 give no page, 60 one, 20 two and 5 three.
  const int pages = roll < 15 ? 0 : roll < 75 ? 1 : roll < 95 ? 2 : 3;
  options.page_bytes.clear();
  // The module's minimum of 2 bytes can exceed a tiny rest, so the subtrahend is limited to it.
  const size_t page_total = rest - std::min(rest, options.module_bytes);
  for (int i = 0; i < pages; ++i) {
    options.page_bytes.push_back(std::max(kEmptyPageBytes, page_total / pages));
  }
  return options;
}

}  // namespace gen
