// Element names as file names: everything a file system here or on Windows
// cannot hold is escaped, and decoding gives the name back.
#include "tools/ertkit/element_path.h"

#include <gtest/gtest.h>

namespace ertkit {
namespace {

TEST(ElementPath, EscapesWhatNoFileNameMayHoldAndDecodesBack) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Dialog Stream", "Dialog Stream"},
      {u"Картинка", "Картинка"},
      {u"a/b\\c", "a%2Fb%5Cc"},
      {u"100%", "100%25"},
      {u"q?<>|*:\"", "q%3F%3C%3E%7C%2A%3A%22"},
      {u".hidden", "%2Ehidden"},
      {u"..", "%2E%2E"},
      {u"trail. ", "trail.%20"},
      {u"notes.TXT", "notes%2ETXT"},
      {u"con", "%63on"},
      {u"LPT1.log", "%4CPT1.log"},
      {u"console", "console"},
      {u"", "%00"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(EncodeElementName(name), file);
    EXPECT_EQ(DecodeElementName(file), name) << file;
  }
}

}  // namespace
}  // namespace ertkit
