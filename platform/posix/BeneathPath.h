// Paths resolved from an opened folder without following a link in any component: what the
// file system uses below the folders the program writes into, where someone else may have
// swapped a folder on the way for a link.
#pragma once

#include <string>

#include "platform/posix/OwnedFd.h"

namespace vantorell::platform::posix {

// Opens the folder at relative (components separated by "/") below the folder base, as an
// O_PATH descriptor. Refused (an invalid descriptor, errno set) when a component is a link, is
// not a folder or is "..", or when relative is absolute. Through openat2 (RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS) where the kernel has it, otherwise (or with walk) one component at a
// time with O_NOFOLLOW. An empty relative opens base itself again.
OwnedFd OpenFolderBeneath(int base, const std::string& relative, bool walk = false);

}  // namespace vantorell::platform::posix
