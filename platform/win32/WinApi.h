// The Windows headers for the Windows platform layer, the Windows transfer and the Win32 views.
// Include this instead of <windows.h> and its companions (in this order Winsock 2 comes first,
// as it must): it takes back the A/W macros that would rename members of the core's interfaces
// (IFileSystem::CreateDirectory, ...); call the W functions by their full names
// (CreateDirectoryW, ...). Other Windows headers go after it.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <wincrypt.h>
// clang-format on

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory
#undef ReplaceFile
