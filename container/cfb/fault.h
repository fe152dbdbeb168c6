// A failure with its detail, for `return Fault(STG_E_..., "...")`.
#pragma once

#include <string>

#include "container/cfb/cfb.h"

namespace cfb {

inline HRESULT Fault(const HRESULT& hr, std::string detail) {
  return HRESULT(hr.code(), std::move(detail));
}

// A damaged file: STG_E_DOCFILECORRUPT with what is wrong.
inline HRESULT Corrupt(std::string what) { return Fault(STG_E_DOCFILECORRUPT, std::move(what)); }

}  // namespace cfb
