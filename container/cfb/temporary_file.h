// The names of this library's temporary files. A rewrite writes the new
// content into such a file beside the original and renames it over the
// original; a run that is killed meanwhile leaves one behind. Folder searches
// use IsTemporaryFileName to never take one for a user's file.
#pragma once

#include <string_view>

namespace cfb {

// ".cfb-" + random letters + ".tmp"; the name carries no part of the file's
// own name, so it never looks like a report file by its extension.
inline constexpr std::string_view kTemporaryPrefix = ".cfb-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// GroupCommit's temporaries: ".cfb-group-" + random letters + ".tmp".
inline constexpr std::string_view kGroupTemporaryPrefix = ".cfb-group-";

// True for a bare file name (no folder) of this library's temporary files.
bool IsTemporaryFileName(std::string_view name);

}  // namespace cfb
