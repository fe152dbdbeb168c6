// Line differences of two texts as a unified diff (three lines of context).
#pragma once

#include <string>
#include <string_view>

namespace ertkit {

// "" when the texts are equal; otherwise the "---"/"+++" header with the two
// labels and the hunks. Lines end at LF; a missing final LF is marked as in
// diff(1). Past a few thousand differing lines the differing middle is shown
// as one replaced block, so that no pair of texts takes long or much memory.
std::string UnifiedDiff(std::string_view a, std::string_view b, const std::string& label_a,
                        const std::string& label_b);

}  // namespace ertkit
