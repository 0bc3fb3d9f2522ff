// The Linux implementations of platform/Platform.h, for main.cpp and the tests.
#pragma once

#include "platform/posix/IconvCodePage.h"
#include "platform/posix/PosixEnvironment.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixHostInfo.h"
#include "platform/posix/RegistryStore.h"
