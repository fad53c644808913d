/*
 * Supplies build-time settings, each with a fallback when the build defines none; at run time,
 * environment variables of the same names override the feedback address and the web locations.
 */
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

#ifndef SKELLIPER_DOWNLOAD_URL
#define SKELLIPER_DOWNLOAD_URL ""
#endif
#ifndef SKELLIPER_WEBSITE_URL
#define SKELLIPER_WEBSITE_URL ""
#endif

namespace {
std::string setting(const char* name, const char* built)
{
    // Trailing slashes are stripped from both the built value and the environment value; for
    // example, "base//" becomes "base".
    std::string value = std::getenv(name) ? std::getenv(name) : built;
    while (!value.empty() && value.back() == '/')
        value.pop_back();
    return value;
}
}

std::string BundleInfo::downloadLocation() { return setting("SKELLIPER_DOWNLOAD_URL", SKELLIPER_DOWNLOAD_URL); }
std::string BundleInfo::websiteURL() { return setting("SKELLIPER_WEBSITE_URL", SKELLIPER_WEBSITE_URL); }
