/*
 * Gives the header's four constants their values from macros defined only when this file is
 * compiled.
 */
#include "tests/support/BuildPaths.h"

namespace vantorell::test {

// The extern on each definition keeps these namespace-scope const arrays visible to other files,
// which const alone would not.
extern const char kSourceDir[] = VANTORELL_SOURCE_DIR;
extern const char kBinaryDir[] = VANTORELL_BINARY_DIR;
extern const char kTestSigningKey[] = VANTORELL_TEST_SIGNING_KEY;
extern const char kWindowsBuildDir[] = VANTORELL_WINDOWS_BUILD_DIR;

}  // namespace vantorell::test
