// A root's commit written into a file of the caller's instead of over the
// file it was opened on, for a rewrite that is put in place later together
// with others (os::GroupCommit): the caller then needs no reopen of the new
// file and no flush of its own.
#pragma once

#include <cstdint>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"

namespace cfb {

// Writes what Commit would write for `root` (a root opened or created for
// writing): its whole tree as a new compact compound file. The file the root
// was opened on is not touched, and the root keeps its changes uncommitted.
// Fails as Commit does (an element that cannot be written back exactly, a
// stream that cannot be read whole, a failed write).
HRESULT WriteCommitTo(IStorage& root, os::File& file);
// The size of the file WriteCommitTo would write, found by making it (every
// stream read, every check made) without keeping its bytes anywhere.
HRESULT MeasureCommit(IStorage& root, uint64_t* size);

// The size of the file the root was opened from, as the open found it.
HRESULT OpenedFileSize(IStorage& root, uint64_t* size);
// Which file the root was opened from, as it stood then: the file a rewrite
// of it may replace (os::ReplaceGroup::Prepare).
HRESULT OpenedFileIdentity(IStorage& root, os::FileIdentity* identity);

}  // namespace cfb
