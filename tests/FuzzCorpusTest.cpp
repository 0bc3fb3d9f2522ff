// The fuzz targets' seed corpus, replayed by the normal test build: every file of
// tests/fuzz/corpus/<target>/ goes through its target once (under the sanitizers of this build).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/FuzzTargets.h"
#include "tests/support/BuildPaths.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryTargetTakesEverySeed) {
    const fs::path corpus = fs::path(test::kSourceDir) / "tests/fuzz/corpus";
    for (const auto& target : fuzz::FuzzTargets()) {
        SCOPED_TRACE(target.name);
        const fs::path folder = corpus / target.name;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        int seeds = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().filename().string());
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            EXPECT_NO_THROW(target.run(bytes.str()));
            ++seeds;
        }
        EXPECT_GT(seeds, 0) << "no seed for " << target.name;
    }
}

}  // namespace
}  // namespace vantorell
