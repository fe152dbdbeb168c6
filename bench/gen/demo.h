// The demo configuration for newcomers: a few reports and processings with
// Russian names, some with masked fields of a metadata type, some showing
// pictures, small enough to look through by hand.
#pragma once

#include "bench/gen/node.h"

namespace gen {

Node BuildDemoMd();

}  // namespace gen
