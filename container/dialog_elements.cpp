// One forward scan per element with a quote flag as its only state, so any
// input, however damaged, costs linear time.
#include "container/dialog_elements.h"

#include <cstdint>

namespace container {
namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The position behind the line break at `at` (CR LF is one break).
size_t SkipBreak(std::string_view text, size_t at) {
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
  return at + 1;
}

uint32_t LittleEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

size_t PrefixSize(std::string_view content) {
  if (content.empty()) return 0;
  const auto first = static_cast<unsigned char>(content[0]);
  if (first == 0xFF) {
    if (content.size() >= 7 && LittleEndian(content.substr(1, 2)) == 0xFFFF) return 7;
    return content.size() >= 3 ? 3 : content.size();
  }
  // A one-byte length can be any character, so it is trusted only when it
  // measures the rest exactly (with or without a closing zero byte).
  const size_t zero = content.find('\0', 1);
  const size_t text = (zero == std::string_view::npos ? content.size() : zero) - 1;
  return first == text ? 1 : 0;
}

}  // namespace

std::string_view DialogBody(std::string_view content) {
  std::string_view body = content.substr(PrefixSize(content));
  return body.substr(0, body.find('\0'));
}

bool DialogElements::Next(std::string_view* element) {
  while (pos_ < text_.size()) {
    const size_t start = pos_;
    const size_t end = ScanElement();
    if (end > start) {
      *element = text_.substr(start, end - start);
      return true;
    }
  }
  return false;
}

size_t DialogElements::ScanElement() {
  bool quoted = false;
  size_t i = pos_;
  while (i < text_.size()) {
    const char c = text_[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text_.size() && text_[i + 1] == '"') {
          i += 2;  // a doubled quote stands for one
          continue;
        }
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (IsBreak(c)) {
      pos_ = SkipBreak(text_, i);
      return i;
    }
    ++i;
  }
  // The text ends inside a quoted value: its last line breaks are not part of
  // the element.
  const size_t start = pos_;
  pos_ = text_.size();
  while (i > start && IsBreak(text_[i - 1])) --i;
  return i;
}

std::string ElementValue(std::string_view element, int index) {
  // Find the value's bounds: behind the outer list's opening brace or its
  // (index-1)th comma, up to the next comma or its closing brace.
  bool quoted = false;
  int64_t depth = 0;
  int value = 0;  // the value being scanned; 0 before the outer list opens
  size_t begin = std::string_view::npos;
  size_t end = std::string_view::npos;
  for (size_t i = 0; i < element.size() && end == std::string_view::npos; ++i) {
    const char c = element[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < element.size() && element[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
        }
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '{') {
      if (++depth == 1) {
        value = 1;
        if (value == index) begin = i + 1;
      }
    } else if (c == '}') {
      if (depth-- == 1 && value == index) end = i;
      if (depth <= 0 && value >= 1) break;
    } else if (c == ',' && depth == 1) {
      if (value == index) end = i;
      if (++value == index) begin = i + 1;
    }
  }
  if (begin == std::string_view::npos) return std::string();
  if (end == std::string_view::npos) end = element.size();
  std::string_view raw = element.substr(begin, end - begin);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
  raw = raw.substr(1, raw.size() - 2);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
  }
  return out;
}

}  // namespace container
