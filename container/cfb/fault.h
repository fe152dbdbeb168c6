// A failure with its detail, for `return Fault(STG_E_..., "...")`.
#pragma once

#include <string>

#include "container/cfb/cfb.h"

namespace cfb {

inline HRESULT Fault(const HRESULT& hr, std::string detail) {
  return HRESULT(hr.code(), std::move(detail));
}

}  // namespace cfb
