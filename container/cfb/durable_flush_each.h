// The flush of temporaries each on its own, on a few threads at once (the
// file system then writes their journal records together): what FlushAll
// does on every system for the files it cannot flush together.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "container/cfb/durable.h"

namespace cfb::durable {

// results[i] = temporaries[i]->Flush() for every i of which.
void FlushEach(std::span<Temporary* const> temporaries, std::vector<HRESULT>& results,
               const std::vector<size_t>& which);

}  // namespace cfb::durable
