// What the programs need to know of a dialog ("Dialog Stream" lines): whether
// it uses a field typed by configuration metadata, and which pictures it
// refers to. Byte-exact, case-sensitive substring tests on each line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace container {

// True when a line holds "BMASKED" (with its quotes) and one of the type
// markers ,"A", ,"C", ,"K", ,"P", ,"E", ,"B", ,"O", ,"T", anywhere.
bool NeedsMetadata(const std::vector<std::string>& dialog_lines);

// "__Picture." + 8 upper-case hex digits, one per line that refers to a
// picture, in line order.
std::vector<std::string> ReferencedPictures(const std::vector<std::string>& dialog_lines);

// True when every character is one of 0123456789 (so also for "").
bool IsAllDigits(std::string_view text);

}  // namespace container
