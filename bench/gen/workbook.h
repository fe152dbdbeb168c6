// The streams of a report's or processing's WorkBook: registry, profile,
// dialog, module and spreadsheet pages, of sizes like those of real ones.
// The metadata file keeps them in a WorkBook storage; an external report file
// holds them at its root.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/gen/brace.h"
#include "bench/gen/dialog_text.h"
#include "bench/gen/node.h"
#include "bench/gen/random.h"

namespace gen {

struct WorkBookOptions {
  DialogOptions dialog;
  size_t module_bytes = 2000;
  std::vector<size_t> page_bytes = {147};  // Page.1, Page.2, ...
  // Registry entries in front of the dialog's (an .ert file lists its
  // metadata stream there) and after the pages (its description).
  std::vector<ContentsEntry> leading_entries;
  std::vector<ContentsEntry> trailing_entries;
};

// Container.Contents, Container.Profile, Dialog Stream, MD Programm text and
// the pages, in that order.
std::vector<Node> WorkBookElements(const WorkBookOptions& options, Random& random);

// Sizes for one entry whose streams together take about `budget` bytes.
WorkBookOptions WorkBookOfBudget(size_t budget, Random& random);

}  // namespace gen
