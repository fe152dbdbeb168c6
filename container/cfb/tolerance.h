// What the reader tolerates in a damaged or unusual compound file and what
// it refuses: the one list, kept as the platform's own structured storage
// reads such files. A tolerated fault lets the file open and list; a fault
// confined to one element fails the call that needs that element (with
// STG_E_DOCFILECORRUPT and a detail naming it) while the rest of the file
// stays usable; and a file holding such an element is never written back
// (the writer reads every element whole first, so a commit fails instead of
// cutting anything).
//
// Tolerated at open and listing (reader.cpp, allocation.cpp, directory.cpp,
// chain.cpp):
//   - any byte-order mark and any major version; the sector shift (9 or 12)
//     alone decides the layout, and a rewrite keeps the version it implies;
//   - any minor version, a nonzero directory-sector count in version 3;
//   - a FAT-sector count in the header that the DIFAT does not fill, a DIFAT
//     chain ending in FREESECT, FAT sectors listed outside the file (only a
//     chain that needs one of their entries fails);
//   - FAT padded with 0 instead of FREESECT, a last sector cut short;
//   - nonzero upper size bits in version 3, odd start sectors on storages,
//     a root not named "Root Entry", nonzero root timestamps;
//   - a name-length field that does not fit: the name ends at its first zero
//     unit within the 32 stored (so a name may have 32 units; a rewrite of
//     such a file fails with STG_E_INVALIDNAME rather than cut it), or at
//     the first unit: an element with an empty name, listed, opened,
//     destroyed and copied like any other, and kept by a rewrite;
//   - unbalanced, wrongly coloured or degenerate sibling trees (only the
//     order is trusted; every entry is found by walking the whole tree).
//   - stream chains followed as far as the size needs, as the platform
//     follows them: what comes after the last needed sector is not looked
//     at, two streams sharing sectors read the same bytes, a mini chain that
//     comes back on itself reads those mini sectors again; the last sector
//     of the file cut short reads as zeros.
// Deferred to the call that needs the element (stream_contents.cpp, the
// chain walk in chain.cpp, mini_allocation.cpp and the listing of one
// storage in directory.cpp):
//   - a stream whose size exceeds its chain or what the file can hold,
//     whose regular chain comes back on itself, or whose chain leaves the
//     file or runs into a free sector: fails when read, and fails a commit
//     that would write it;
//   - mini FAT and mini stream faults: fail the reads of mini streams;
//   - a storage whose sibling tree loops, points outside the directory or
//     holds an entry of unknown type: its listing fails (the root's too;
//     the open still succeeds).
// Refused at open (STG_E_INVALIDHEADER or STG_E_DOCFILECORRUPT, with a
// detail):
//   - a file shorter than the header, or without the signature;
//   - a sector shift other than 9 or 12, a mini sector shift other than 6,
//     a mini stream cutoff other than 4096;
//   - a header without any FAT sector, a DIFAT chain that loops or leaves
//     the file, a FAT sector listed twice;
//   - a directory chain that is empty or loops before the root entry, a
//     first entry that is not a root or storage, a mini stream larger than
//     the file.
#pragma once
