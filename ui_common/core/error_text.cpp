/*
 * Splits an exception by its dynamic type: anything but a container::Error gets empty details.
 */
#include "ui_common/core/error_text.h"

#include "container/error.h"

namespace ui_common {

ErrorWords ErrorWordsOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const container::Error*>(&error)) {
    return {ours->message(), ours->details()};
  }
  return {error.what(), std::string()};
}

}  // namespace ui_common
