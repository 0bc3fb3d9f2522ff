// The Linux implementations of platform/Platform.h, for main.cpp and the tests.
#pragma once

#include "platform/posix/AesDataProtection.h"
#include "platform/posix/Ed25519Signature.h"
#include "platform/posix/IconvCodePage.h"
#include "platform/posix/PosixEnvironment.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixHostInfo.h"
#include "platform/posix/ProcProcesses.h"
#include "platform/posix/RegistryStore.h"
#include "platform/posix/ZipArchive.h"
