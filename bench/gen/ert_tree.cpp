/*
 * Fills a folder tree with generated report files. WriteErtTree first makes a small pool of
 * metadata streams, the folders and a shuffled list saying which files are shrinkable; then it
 * names, builds and writes the reports one at a time, so only one report tree is held in memory.
 * BuildErt puts one report together from work book elements, metadata and optional pictures.
 * Metadata, names and file contents draw from generators of their own, so that a change in the
 * draws of one need not disturb the others.
 */
#include "bench/gen/ert_tree.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

#include "bench/gen/brace.h"
#include "bench/gen/dialog_text.h"
#include "bench/gen/metadata_text.h"
#include "bench/gen/pictures.h"
#include "bench/gen/words.h"
#include "bench/gen/workbook.h"
#include "container/error.h"
#include "container/text.h"

namespace gen {
namespace {

namespace fs = std::filesystem;

constexpr int kConfigurations = 12;  // files of a folder come from a few configurations

// A folder name in UTF-8: the file system's names are UTF-8 here.
std::string FolderName(Random& random) {
  static constexpr const char* kFolders[] = {
      "Отчеты", "Обработки", "Архив",  "Клиенты", "Склад",    "Бухгалтерия", "Зарплата", "2003",
      "2004",   "Новые",     "Старые", "Сервис",  "ExtForms", "Банк",        "Касса"};
  return random.Pick(kFolders);
}

}  // namespace

Node BuildErt(const ErtOptions& options, Random& random) {
  WorkBookOptions workbook = WorkBookOfBudget(random.LogUniform(3000, 60000), random);
  // The names in the leading and trailing entries are those of the two streams added to the root
  // below; change them together.
  workbook.leading_entries = {
      {"MetaDataHolderContainer", "Main MetaData Stream", "Main MetaData Stream"}};
  workbook.trailing_entries = {{"MetaDataDescription", "Inplace description", Cp1251("Описание")}};
  if (!options.shrinkable) {
    static constexpr char kLetters[] = "BBBOOACKPET";
    // The size less one leaves out the terminating zero, which as a letter would mean no masked
    // field and make the report shrinkable after all. Repeated letters weigh the choice: B has
    // three places of eleven.
    workbook.dialog.metadata_letter = kLetters[random.Next() % (sizeof(kLetters) - 1)];
  }
  PictureSet pictures;
  if (options.pictures) {
    pictures = MakePictures(static_cast<int>(random.Between(1, 4)), random);
    // Up to four pictures are stored but the dialog shows just the first. At least one is asked
    // for, which front() relies on.
    workbook.dialog.pictures = {pictures.numbers.front()};
  }
  Node root = Node::Storage("");
  for (Node& element : WorkBookElements(workbook, random)) root.Add(std::move(element));
  root.Add(Node::Stream("Main MetaData Stream", options.metadata));
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after \x03.
  root.Add(Node::Stream("Inplace description", std::string("\x03\x00", 2)));
  if (options.pictures) root.Add(std::move(pictures.storage));
  return root;
}

ErtTreeSummary WriteErtTree(const fs::path& dir, int files, uint64_t seed) {
  Random random(seed);
  Random meta_random = random.Fork(1);
  Random name_random = random.Fork(2);
  Random file_random = random.Fork(3);

  // The metadata streams of the configurations the reports were made in.
  std::vector<std::string> metadata;
  for (int i = 0; i < kConfigurations; ++i) {
    MetadataOptions options;
    options.configuration_name = ConfigurationName(meta_random);
    options.target_size = meta_random.LogUniform(8 * 1024, 300 * 1024);
    options.trailing_zero = true;
    metadata.push_back(MetadataStream(options, meta_random));
  }

  // Folders: the root and about one folder per 25 files, up to three deep.
  std::vector<fs::path> folders = {dir};
  const int folder_count = std::max(1, files / 25);
  for (int i = 0; i < folder_count; ++i) {
    const fs::path& parent = folders[name_random.Next() % folders.size()];
    // Depth is compared by counting path components. Below /d, which has two, a parent /d/a/b/c
    // has five and gets no child. The turn is then skipped, not repeated, so fewer folders than
    // folder_count may come out.
    if (std::distance(parent.begin(), parent.end()) >= std::distance(dir.begin(), dir.end()) + 3) {
      continue;
    }
    // The running number keeps two folders with the same drawn name apart.
    folders.push_back(parent / (FolderName(name_random) + " " + std::to_string(i + 1)));
  }
  for (const fs::path& folder : folders) fs::create_directories(folder);

  // Exactly half shrinkable, spread over the tree.
  std::vector<char> shrinkable(static_cast<size_t>(std::max(files, 0)), 0);
  // The division rounds down: of seven files three are shrinkable.
  for (size_t i = 0; i < shrinkable.size() / 2; ++i) shrinkable[i] = 1;
  // A Fisher-Yates shuffle: it moves the flags about without changing how many are set.
  for (size_t i = shrinkable.size(); i > 1; --i) {
    std::swap(shrinkable[i - 1], shrinkable[random.Next() % i]);
  }

  ErtTreeSummary summary;
  std::set<fs::path> used;
  for (int i = 0; i < files; ++i) {
    const fs::path& folder = folders[name_random.Next() % folders.size()];
    fs::path file;
    // Uniqueness is by full path, so one name may occur in several folders. A name already taken
    // in its folder gets the file's index behind it; should that be taken too, the insert fails
    // and a new name is drawn.
    do {
      const std::string name = container::Cp1251ToUtf8(
          name_random.Chance(0.7) ? ReportName(name_random) : ProcessingName(name_random));
      file = folder /
             (name + (used.count(folder / (name + ".ert")) ? std::to_string(i) : "") + ".ert");
    } while (!used.insert(file).second);

    ErtOptions options;
    options.shrinkable = shrinkable[static_cast<size_t>(i)] != 0;
    options.metadata = metadata[file_random.Next() % metadata.size()];
    options.pictures = file_random.Chance(0.1);
    WriteCompoundFile(BuildErt(options, file_random), file);
    const uint64_t size = fs::file_size(file);
    summary.files += 1;
    summary.shrinkable += options.shrinkable ? 1 : 0;
    summary.bytes += size;
    summary.largest = std::max(summary.largest, size);

    // Now and then a note or a printed form beside the reports.
    if (name_random.Chance(0.02)) {
      const fs::path note = folder / ("readme" + std::to_string(i) + ".txt");
      std::ofstream out(note, std::ios::binary);
      out << container::Cp1251ToUtf8(Phrase(name_random)) << "\n";
      // Closing before the test writes out what is buffered, so a failure at that point is caught
      // as well.
      out.close();
      if (!out) throw container::MakeError(note, "", "cannot write the file");
      summary.other_files += 1;
      summary.bytes += fs::file_size(note);
    }
  }
  return summary;
}

}  // namespace gen
