// Every input the fuzzers were seeded with or ever failed on, fed to the same
// entries with the ordinary build: a reader that crashes, hangs or leaks on
// one of them fails here under the sanitizers of `make test`.
#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

namespace {

std::vector<std::filesystem::path> keptInputs(const std::string& target)
{
    std::vector<std::filesystem::path> inputs;
    for (const char* kind : { "corpus", "regressions" }) {
        auto folder = std::filesystem::path(SKELLIPER_SOURCE_ROOT) / "fuzz" / kind / target;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> { };

}

// Found by GoogleTest for the test's description.
void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

TEST_P(FuzzReplay, EveryKeptInputIsReadWithoutFault)
{
    auto inputs = keptInputs(GetParam().name);
    EXPECT_FALSE(inputs.empty()) << "every target keeps a seed corpus";
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream file(input, std::ios::binary);
        std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FuzzReplay, testing::ValuesIn(fuzzTargets()), [](const testing::TestParamInfo<FuzzTarget>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
