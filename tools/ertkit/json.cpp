/*
 * Builds a JSON value in memory and turns it into indented text. Set and Push shape the value,
 * replacing whatever is not yet an object or an array; Get and Integer read it back with a default
 * instead of an error. Dump hands an empty string to Write, which appends to it and calls itself
 * for nested values. Members live in a plain vector searched from the front, which keeps their
 * order and makes each lookup linear.
 */
#include "tools/ertkit/json.h"

#include <cstdint>

#include "container/cfb/format.h"
#include "container/cfb/utf8.h"

namespace ertkit {
namespace {

// Takes ASCII byte by byte and everything above it by whole sequences, so valid UTF-8 goes out
// unescaped.
void WriteString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u" + cfb::format::HexDigits(byte, 4, cfb::format::HexCase::kLower);
    } else if (byte >= 0x80) {
      const size_t length = cfb::utf8::SequenceAt(text, at).length;
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        // Only one byte is passed over, so a valid sequence right after a broken byte is still
        // found.
        ++at;
        continue;
      }
      out.append(text.substr(at, length));
      at += length;
      continue;
    } else {
      out += c;
    }
    ++at;
  }
  out += '"';
}

}  // namespace

Json& Json::Set(const std::string& key, Json value) {
  // A null, number, text or array is dropped here, which is how a chain of calls can start from
  // Json().
  if (!std::holds_alternative<Object>(value_)) value_ = Object{};
  Object& object = std::get<Object>(value_);
  for (auto& member : object) {
    if (member.first == key) {
      // The member keeps its place: setting a, b and then a again leaves a first.
      member.second = std::move(value);
      return *this;
    }
  }
  object.emplace_back(key, std::move(value));
  return *this;
}

int64_t Json::Integer() const {
  const int64_t* number = std::get_if<int64_t>(&value_);
  return number ? *number : 0;
}

Json Json::Get(const std::string& key) const {
  if (const Object* object = std::get_if<Object>(&value_)) {
    for (const auto& member : *object) {
      if (member.first == key) return member.second;
    }
  }
  // A missing key and a member set to null look the same to the caller.
  return Json();
}

void Json::Push(Json value) {
  if (!std::holds_alternative<Array>(value_)) value_ = Array{};
  std::get<Array>(value_).push_back(std::move(value));
}

std::string Json::Dump() const {
  std::string out;
  Write(out, 0);
  out += '\n';
  return out;
}

// The caller has already placed the value's first line, so padding is written only for the lines
// inside it. `indent` counts levels, not spaces: at 1, elements get four spaces and the closing
// bracket two.
void Json::Write(std::string& out, int indent) const {
  const std::string pad(2 * (indent + 1), ' '), end_pad(2 * indent, ' ');
  if (std::holds_alternative<std::nullptr_t>(value_)) {
    out += "null";
  } else if (const bool* flag = std::get_if<bool>(&value_)) {
    out += *flag ? "true" : "false";
  } else if (const int64_t* number = std::get_if<int64_t>(&value_)) {
    out += std::to_string(*number);
  } else if (const std::string* text = std::get_if<std::string>(&value_)) {
    WriteString(out, *text);
  } else if (const Array* array = std::get_if<Array>(&value_)) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < array->size(); ++i) {
      out += pad;
      (*array)[i].Write(out, indent + 1);
      out += i + 1 < array->size() ? ",\n" : "\n";
    }
    out += end_pad + "]";
  } else {
    const Object& object = std::get<Object>(value_);
    if (object.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (size_t i = 0; i < object.size(); ++i) {
      out += pad;
      WriteString(out, object[i].first);
      out += ": ";
      object[i].second.Write(out, indent + 1);
      out += i + 1 < object.size() ? ",\n" : "\n";
    }
    out += end_pad + "}";
  }
}

}  // namespace ertkit
