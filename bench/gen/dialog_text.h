// The "Dialog Stream" of a report or processing: a frame line and one brace
// list per control, 43 quoted values each. Value 15 is the type letter of a
// "BMASKED" input field; value 41 the number of the picture a "PICTURE" or
// "BUTTON" control shows (0 for none), as 1C writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/gen/random.h"

namespace gen {

// 1C numbers a configuration's pictures from 0x1F000001 on; the element of
// picture n is __Picture. followed by n in eight hexadecimal digits.
inline constexpr uint32_t kFirstPictureNumber = 0x1F000001;
std::string PictureElementName(uint32_t number);  // lower-case hex, as 1C writes it

struct DialogOptions {
  int controls = 10;               // input fields, captions, buttons
  char metadata_letter = 0;        // one of ACKPEBOT: a masked field of that type; 0: none
  std::vector<uint32_t> pictures;  // one picture control per number
};

// The stream's bytes (length prefix and text).
std::string DialogStream(const DialogOptions& options, Random& random);

}  // namespace gen
