// The one error type that a handler of either program can meet. Its message
// names the file, the element and what went wrong in plain Russian words, for
// the user; its details give the same with the technical facts (the status
// name and value, what the library found), for whoever looks closer.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"

namespace container {

class Error : public std::runtime_error {
 public:
  // A message without separate details.
  explicit Error(const std::string& message) : Error(message, "") {}
  // what() is one line, for logs and the command line: the message, then
  // "Подробности: " and the details.
  Error(const std::string& message, const std::string& details)
      : std::runtime_error(details.empty() ? message : message + " Подробности: " + details),
        message_(message),
        details_(details) {}

  const std::string& message() const { return message_; }
  const std::string& details() const { return details_; }

 private:
  std::string message_;
  std::string details_;
};

// Message: the failure in Russian words, then the file and element.
// Details: "<file>: <element>: <the same words>", leaving out the parts that
// are empty; a short read keeps the platform's "Stream read error".
Error MakeError(const std::filesystem::path& file, std::string_view element,
                std::string_view failure);

// Raises Error when hr is a failure. action says what was attempted
// ("open stream"), element is the element's path inside the file.
// Message: `Не удалось <действие> «<element>» в файле <file>: <простыми словами>.`
// Details: `<file>: <element>: <действие>: <простыми словами> (<NAME> 0x...)`,
// with the library's own detail after the value where the reason table
// (failure_reason.h) has no words for it.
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
