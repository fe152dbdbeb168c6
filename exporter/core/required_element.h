// Calls whose failure the export flow does not test, but whose element the
// next step reads or writes: when such a call gave no element, the entry's
// export ends here with an error instead of touching an element that does
// not exist.
#pragma once

#include <string_view>

#include "container/cfb/cfb.h"
#include "container/error.h"

namespace karvel {

template <typename ElementPtr>
void RequireElement(cfb::HRESULT hr, const ElementPtr& element, const cfb::IStorage& parent,
                    std::u16string_view name, std::string_view action) {
  if (element && cfb::Succeeded(hr)) return;
  container::Check(cfb::Failed(hr) ? hr : cfb::STG_E_UNKNOWN, parent, name, action);
}

}  // namespace karvel
