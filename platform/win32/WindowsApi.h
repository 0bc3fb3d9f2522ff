// <windows.h> for the platform layer. Its A/W name macros would rename the methods of the
// platform interfaces that share a name with a Windows call (CreateDirectory, DeleteFile, ...);
// they are dropped here, and the layer calls the wide functions by their full names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory
#undef ReplaceFile
