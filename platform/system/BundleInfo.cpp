#include "platform/system/BundleInfo.h"

#include <cstdlib>

#ifndef SKELLIPER_BUILD_NUMBER
#define SKELLIPER_BUILD_NUMBER "1"
#endif

std::string BundleInfo::shortVersionString() { return SKELLIPER_VERSION; }
std::string BundleInfo::bundleVersion() { return SKELLIPER_BUILD_NUMBER; }

#ifndef SKELLIPER_FEEDBACK_ADDRESS
#define SKELLIPER_FEEDBACK_ADDRESS ""
#endif

std::string BundleInfo::feedbackAddress()
{
    if (const char* address = std::getenv("SKELLIPER_FEEDBACK_ADDRESS"))
        return address;
    return SKELLIPER_FEEDBACK_ADDRESS;
}
