// Two steps of the durable replacement on POSIX systems, each in a file of
// its own (durable_keep_permissions_posix.cpp, durable_land_over_posix.cpp);
// durable.h's Temporary takes them.
#pragma once

#include <filesystem>
#include <string>

#include "container/cfb/os.h"

namespace cfb::durable {

// Gives the temporary of a rewrite (open as temp) everything of the
// existing regular file target that says who may do what with it: owner and
// group, mode, access control list and every extended attribute it has, and
// takes away those the temporary got from its folder (an inherited ACL).
// STG_E_CANTSAVE when one cannot be kept; STG_E_NOTCURRENT when target is
// no longer the file expected.
HRESULT KeepPermissions(const os::File& temp, const std::filesystem::path& target,
                        const os::FileIdentity& expected);

// Puts the finished temporary (the file temp_path, open as temp) in place
// of target, but only over the file expected names (or into a free name,
// when expected.exists is false). STG_E_NOTCURRENT when target has become
// another file meanwhile: that file stays under its name (and when it holds
// exactly the new content, that is success: the temporary goes). On success
// *landed, when given, is the new file's identity in place. On any failure
// the caller removes the temporary's name, which then holds no one's last
// save.
HRESULT LandOver(const std::string& temp_path, const os::File& temp,
                 const std::filesystem::path& target, const os::FileIdentity& expected,
                 os::FileIdentity* landed);
// The same with both names relative to the open folder `folder` (AT_FDCWD:
// the working folder, which LandOver uses).
HRESULT LandOverAt(int folder, const std::string& temp_name, const os::File& temp,
                   const std::string& target, const os::FileIdentity& expected,
                   os::FileIdentity* landed);

// os::IdentityAt for a name relative to an open folder (no link followed).
HRESULT IdentityIn(int folder, const std::string& name, os::FileIdentity* out);

}  // namespace cfb::durable
