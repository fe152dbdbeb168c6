// The configuration's metadata text split by objects, and joined again. The
// text (UTF-8, LF line ends) is one brace list whose sections ({"SbCnts",
// {"Documents", ...) list the objects, each a list that starts with its id
// and its identifier. Each object's list becomes the text of its own file,
// <kind's plural>/<identifier>/Описание.txt; the rest of the text stays as
// it was in Конфигурация.txt, with @<folder of the object> where the object's
// list stood. Joining puts each object's text back at its @ word, so the two
// give back the very text that was split.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ertkit/source_names.h"

namespace ertkit {

inline constexpr char kConfigurationFile[] = "Конфигурация.txt";
inline constexpr char kDescriptionFile[] = "Описание.txt";

struct MetadataByObjects {
  std::string configuration;                                      // the text with @<folder> words
  std::vector<std::pair<std::string, std::string>> descriptions;  // folder, its file's text
  // The folder of each object, of each of their forms and of the configuration
  // itself (id 1: the top, ""), by id: where the storages of that id go.
  std::map<std::string, std::string> folder_of_id;
};

// Nothing when the text is no brace list (it is then kept whole).
std::optional<MetadataByObjects> SplitMetadata(std::string_view text, TreeNames& names);

struct ReadDescription {
  std::string text;   // as read, or nothing when there is no such file
  std::string shown;  // the file's name in messages
  bool found = false;
};

// The text of `configuration` (read from the file shown as
// `configuration_shown`) with every object's text put back. Raises
// container::Error naming the file and line: a broken brace list, an @ word
// without its Описание.txt, an object named twice, a description whose
// identifier is not its folder's name. `used` gets each folder joined.
std::string JoinMetadata(std::string_view configuration, const std::string& configuration_shown,
                         const std::function<ReadDescription(const std::string&)>& read,
                         std::vector<std::string>* used);

}  // namespace ertkit
