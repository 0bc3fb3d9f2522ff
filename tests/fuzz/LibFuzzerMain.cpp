// libFuzzer's entry for one target, chosen when scripts/fuzz builds it
// (-DVANTORELL_FUZZ_TARGET=<name>, one of FuzzTargets()).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/fuzz/FuzzTargets.h"

namespace {

void (*Target())(std::string_view) {
    static void (*const target)(std::string_view) = [] {
        for (const auto& t : vantorell::fuzz::FuzzTargets())
            if (std::strcmp(t.name, VANTORELL_FUZZ_TARGET) == 0) return t.run;
        std::abort();
    }();
    return target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Target()(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
