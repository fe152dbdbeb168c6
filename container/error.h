// The one error type that a handler of either program can meet. Its message
// names the file, the element and what went wrong, and is what the user sees.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"

namespace container {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "<file>: <element>: <failure>", leaving out the parts that are empty.
Error MakeError(const std::filesystem::path& file, std::string_view element,
                std::string_view failure);

// Raises Error when hr is a failure. action says what was attempted
// ("open stream"), element is the element's path inside the file.
// Message: `Cannot <action> "<element>" in <file>: <plain words> (<NAME>).`
void Check(cfb::HRESULT hr, const std::filesystem::path& file, std::string_view element,
           std::string_view action);
// The same for a child `name` of `parent`.
void Check(cfb::HRESULT hr, const cfb::IStorage& parent, std::u16string_view name,
           std::string_view action);

// The same for an element itself; its path is made only on failure (a path
// costs as much as the element is deep).
void Check(cfb::HRESULT hr, const cfb::IStorage& element, std::string_view action);
void Check(cfb::HRESULT hr, const cfb::IStream& element, std::string_view action);

// Path of a child inside its file, for messages: parent path + "/" + name.
std::string ChildPath(const cfb::IStorage& parent, std::u16string_view name);

}  // namespace container
