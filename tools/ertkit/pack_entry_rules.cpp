/*
 * Judges folder entries by name alone, without touching the disk. Each refusal comes back as the
 * text to show the user, so an empty optional means the name passes. The folder scan asks
 * WhyNoNewElement only under a manifest, then WhyNoElementName if that found nothing.
 */
#include "tools/ertkit/pack_entry_rules.h"

#include "container/cfb/cfb.h"
#include "container/cfb/format.h"
#include "optimizer/core/percent_escape.h"

namespace ertkit {

using ostrina::PercentUnescape;
namespace {

// Folds ASCII letters only, so the bytes of a multibyte UTF-8 character pass unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool IsHiddenName(std::string_view file_name) { return file_name.starts_with('.'); }

std::optional<std::string> WhyNoNewElement(std::string_view file_name) {
  const std::string name = Lower(file_name);
  // The size test keeps a lone "#" from matching as both the opening and the closing mark.
  if (name.ends_with('~') || name.ends_with(".bak") || name.ends_with(".orig") ||
      name.ends_with(".rej") || name.ends_with(".swp") || name.ends_with(".swo") ||
      (name.size() > 1 && name.starts_with('#') && name.ends_with('#'))) {
    return "an editor's backup";
  }
  if (name == "thumbs.db" || name == "ehthumbs.db" || name == "desktop.ini") {
    return "a file the system keeps in folders";
  }
  // Cuts at the first dot: "README.en.txt" gives "readme", while "readme2.txt" gives "readme2" and
  // passes. Without a dot, find returns npos and the whole name is the stem.
  const std::string_view stem = std::string_view(name).substr(0, name.find('.'));
  if (name.ends_with(".md") || stem == "readme" || stem == "license") {
    return "a note that belongs to no element";
  }
  return std::nullopt;
}

std::optional<std::string> WhyNoElementName(std::string_view file_name) {
  std::string utf8 = PercentUnescape(file_name);
  std::erase(utf8, '\0');
  const std::u16string name = cfb::Utf8ToName(utf8);
  // Bytes that are not valid UTF-8 do not survive the trip to UTF-16 and back.
  if (cfb::NameToUtf8(name) != utf8) return "the name is not UTF-8 text";
  if (name.empty()) return "an element needs a name";
  if (name.size() > cfb::format::kMaxNameUnits) {
    return "the name \"" + utf8 + "\" has " + std::to_string(name.size()) +
           " characters (UTF-16 units); a compound file's names hold at most " +
           std::to_string(cfb::format::kMaxNameUnits);
  }
  for (const char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') {
      return "the name \"" + utf8 + "\" holds '" + static_cast<char>(c) +
             "', which a compound file's names cannot hold";
    }
  }
  return std::nullopt;
}

}  // namespace ertkit
