// One libFuzzer program: FUZZ_ENTRY names the entry it drives (fuzz/CMakeLists.txt).
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FUZZ_ENTRY(data, size);
}
