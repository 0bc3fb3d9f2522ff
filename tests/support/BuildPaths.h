// Where this build keeps its sources, programs and test key. Only BuildPaths.cpp is compiled
// with the paths, so every other test file compiles the same in every checkout.
#pragma once

namespace vantorell::test {

extern const char kSourceDir[];        // the source tree
extern const char kBinaryDir[];        // the Linux build (Vantorell.exe, vantorell-publish)
extern const char kTestSigningKey[];   // private half of the trusted key; empty without one
extern const char kWindowsBuildDir[];  // the Windows build that the Wine tests run

}  // namespace vantorell::test
