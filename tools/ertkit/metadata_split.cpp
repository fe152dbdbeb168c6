/*
 * Cuts each object's list out of a metadata text, leaving an @ word in its place, and puts the
 * lists back. SplitMetadata goes through the parsed lists once and notes folders by list index, so
 * a parent has to come before its children. JoinMetadata goes through the @ words in text order
 * and asks its callback for each object's text. Both find the words with Placeholders, and a text
 * that already holds one is not split, since joining would take that word for an object.
 */
#include "tools/ertkit/metadata_split.h"

#include <algorithm>
#include <set>

#include "container/error.h"
#include "tools/ertkit/brace_list.h"

namespace ertkit {
namespace {

constexpr char kPlaceholder = '@';

// The sections that list objects, and the folder of each kind.
const std::map<std::string, std::string, std::less<>>& KindFolders() {
  // Looked up by the first value of a list at depth 1. The objects of a section missing here stay
  // in the configuration text.
  static const std::map<std::string, std::string, std::less<>> kinds = {
      {"Consts", "Константы"},
      {"SbCnts", "Справочники"},
      {"Registers", "Регистры"},
      {"Documents", "Документы"},
      {"Journalisters", "Журналы"},
      {"EnumList", "Перечисления"},
      {"ReportList", "Отчеты"},
      {"CJ", "ЖурналыРасчетов"},
      {"Algorithms", "ВидыРасчетов"},
      {"RecalcRules", "ПравилаПерерасчета"},
      {"CalcVars", "Обработки"},
      {"Groups", "ГруппыРасчетов"},
      {"Calendars", "Календари"},
      {"DocSelRefObj", "ГрафыОтбора"},
      {"DocNumDef", "Нумераторы"},
      {"GenJrnlFldDef", "ОбщиеРеквизиты"},
      {"Document Streams", "Последовательности"},
  };
  return kinds;
}

bool IsId(std::string_view value) {
  // The test for empty is needed because all_of holds for an empty range.
  return !value.empty() &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An object's list or one of its forms': an id, then an identifier.
bool IsItem(const BraceList& list) { return list.values.size() == 2 && IsId(list.values[0]); }

size_t LineOf(std::string_view text, size_t at) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

[[noreturn]] void Fail(const std::string& file, size_t line, const std::string& why) {
  throw container::Error(file + ": line " + std::to_string(line) + ": " + why);
}

// The words @<folder> outside quotes, with where each starts and ends.
struct Placeholder {
  // `begin` is the offset of the @ itself and `end` the one just past the word, while `folder`
  // leaves the @ out.
  size_t begin, end;
  std::string folder;
};
std::vector<Placeholder> Placeholders(std::string_view text) {
  std::vector<Placeholder> found;
  bool quoted = false;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '"') quoted = !quoted;  // "" inside a value flips twice
    if (quoted || text[at] != kPlaceholder) continue;
    size_t end = at + 1;
    // A word runs up to a comma, a brace or a line break, so a folder's name may hold spaces and
    // slashes: "@A/B c}" gives "A/B c".
    while (end < text.size() && std::string_view(",{}\r\n").find(text[end]) == std::string::npos)
      ++end;
    found.push_back({at, end, std::string(text.substr(at + 1, end - at - 1))});
    at = end - 1;
  }
  return found;
}

}  // namespace

std::optional<MetadataByObjects> SplitMetadata(std::string_view text, TreeNames& names) {
  // The deepest lists used below, the forms' own, stand at depth 4.
  const BraceRead read = ReadBraceText(text, 0, 4);
  if (!read.text) return std::nullopt;
  if (Placeholders(text).size() > 0) return std::nullopt;  // an @ outside quotes: keep it whole
  const std::vector<BraceList>& lists = read.text->lists;
  MetadataByObjects split;
  split.folder_of_id["1"] = "";
  // Folder of each object list and of each kind's section, by list index.
  std::map<int, std::string> folder_of_list;
  std::vector<std::pair<size_t, size_t>> cut;  // object lists in text order
  for (size_t i = 0; i < lists.size(); ++i) {
    const BraceList& list = lists[i];
    if (list.depth == 1 && !list.values.empty()) {
      const auto kind = KindFolders().find(list.values[0]);
      if (kind != KindFolders().end())
        folder_of_list[static_cast<int>(i)] = names.Child("", kind->second);
      continue;
    }
    // The parent's entry in folder_of_list shows that this list lies in a known section; a similar
    // list elsewhere is left alone.
    if (list.depth == 2 && IsItem(list) && folder_of_list.count(list.parent)) {
      const std::string folder =
          names.Child(folder_of_list[list.parent], SourceFileName(list.values[1]));
      // Noted under the object's own index as well, because its form sections look their parent up
      // there.
      folder_of_list[static_cast<int>(i)] = folder;
      // emplace leaves an existing id alone, so a repeated id keeps its first folder and "1" keeps
      // the top.
      split.folder_of_id.emplace(list.values[0], folder);
      cut.emplace_back(list.begin, list.end);
      // JoinMetadata takes the added line break off again, so the list comes back unchanged.
      split.descriptions.emplace_back(
          folder, std::string(text.substr(list.begin, list.end - list.begin)) + "\n");
      continue;
    }
    // A form of an object: {"Form", {"143","ФормаСписка",...}, ...}.
    if (list.depth == 3 && !list.values.empty() && list.values[0] == "Form" &&
        folder_of_list.count(list.parent)) {
      // All form sections of one object share this folder.
      folder_of_list[static_cast<int>(i)] = folder_of_list[list.parent] + "/Формы";
      continue;
    }
    if (list.depth == 4 && IsItem(list) && folder_of_list.count(list.parent)) {
      // A form gets a folder for its id but no cut of its own: its text lies within the object's
      // list and goes out with that description.
      split.folder_of_id.emplace(
          list.values[0], names.Child(folder_of_list[list.parent], SourceFileName(list.values[1])));
    }
  }
  size_t at = 0;
  // `cut` and `descriptions` grow together, so index i means the same object in both. The ranges
  // must ascend without overlapping, or the pieces copied between them would be wrong.
  for (size_t i = 0; i < cut.size(); ++i) {
    split.configuration.append(text.substr(at, cut[i].first - at));
    // With the plain name as folder, {"SbCnts",{"7","Goods"}} becomes
    // {"SbCnts",@Справочники/Goods}.
    split.configuration += kPlaceholder + split.descriptions[i].first;
    at = cut[i].second;
  }
  split.configuration.append(text.substr(at));
  return split;
}

std::string JoinMetadata(std::string_view configuration, const std::string& configuration_shown,
                         const std::function<ReadDescription(const std::string&)>& read,
                         std::vector<std::string>* used) {
  // The outline is checked with the @ words still in place, so a broken brace is reported at its
  // line in this file and not in the joined text.
  const BraceRead outline = ReadBraceText(configuration, kPlaceholder, 0);
  if (!outline.text) Fail(configuration_shown, outline.error.line, outline.error.why);
  std::string joined;
  std::set<std::string> seen;
  size_t at = 0;
  size_t line = 1, counted = 0;  // the line of `counted`, counted on as the words come
  for (const Placeholder& word : Placeholders(configuration)) {
    // Only the line breaks since the last word are counted, which keeps the whole walk linear in
    // the text's length.
    line += static_cast<size_t>(
        std::count(configuration.begin() + counted, configuration.begin() + word.begin, '\n'));
    counted = word.begin;
    if (!seen.insert(word.folder).second)
      Fail(configuration_shown, line, "@" + word.folder + " stands here a second time");
    const ReadDescription description = read(word.folder);
    if (!description.found) {
      Fail(configuration_shown, line,
           "@" + word.folder + ": there is no " + word.folder + "/" + kDescriptionFile);
    }
    std::string_view text = description.text;
    if (text.ends_with('\n')) text.remove_suffix(1);
    // Each description is parsed on its own before it is joined, so an error names the file that
    // holds it.
    const BraceRead object = ReadBraceText(text, 0, 0);
    if (!object.text) Fail(description.shown, object.error.line, object.error.why);
    const BraceList& list = object.text->lists.front();
    if (!IsItem(list)) {
      Fail(description.shown, LineOf(text, list.begin),
           "the description does not start with the object's id and identifier");
    }
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole word is the name.
    const std::string folder_name = word.folder.substr(word.folder.rfind('/') + 1);
    if (!NamesIdentifier(folder_name, list.values[1])) {
      Fail(description.shown, LineOf(text, list.begin),
           "the identifier \"" + list.values[1] + "\" is not the folder's name \"" + folder_name +
               "\": rename the folder and its @" + word.folder + " in " + configuration_shown +
               " with it, or keep the identifier");
    }
    joined.append(configuration.substr(at, word.begin - at));
    joined.append(text);
    at = word.end;
    // The caller may pass null. When a later word fails, the folders added so far stay in the
    // list.
    if (used) used->push_back(word.folder);
  }
  joined.append(configuration.substr(at));
  return joined;
}

}  // namespace ertkit
