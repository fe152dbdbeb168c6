// A small JSON value for the machine-readable output of ertkit: built in
// memory, written with two-space indentation and members in the order they
// were set, so that the same run gives the same text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ertkit {

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  Json(int value) : value_(int64_t{value}) {}
  Json(int64_t value) : value_(value) {}
  Json(uint64_t value) : value_(static_cast<int64_t>(value)) {}
  Json(const char* utf8) : value_(std::string(utf8)) {}
  Json(std::string utf8) : value_(std::move(utf8)) {}
  Json(Array array) : value_(std::move(array)) {}
  Json(Object object) : value_(std::move(object)) {}
  // A text or null.
  static Json OrNull(const std::optional<std::string>& utf8) { return utf8 ? Json(*utf8) : Json(); }

  // Appends (or replaces) a member of an object.
  Json& Set(const std::string& key, Json value);
  // The number (0 for anything else).
  int64_t Integer() const;
  // A member of an object, or null.
  Json Get(const std::string& key) const;
  bool operator==(const Json&) const = default;
  // Appends an element to an array.
  void Push(Json value);
  // The text, ending in a line break. Bytes that are not UTF-8 become U+FFFD.
  std::string Dump() const;

 private:
  void Write(std::string& out, int indent) const;
  std::variant<std::nullptr_t, bool, int64_t, std::string, Array, Object> value_ = nullptr;
};

// The version of the documents' layout, their member "format": raised when a
// member changes its meaning or goes (docs/schema/ertkit-*.schema.json).
inline constexpr int kJsonFormat = 1;

// The start of the document of a command: {"format": 1, "command": ...}.
inline Json JsonDocument(const char* command) {
  return Json().Set("format", kJsonFormat).Set("command", command);
}

}  // namespace ertkit
