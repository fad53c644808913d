#include "platform/system/BundleInfo.h"

#ifndef SKELLIPER_BUILD_NUMBER
#define SKELLIPER_BUILD_NUMBER "1"
#endif

std::string BundleInfo::shortVersionString() { return SKELLIPER_VERSION; }
std::string BundleInfo::bundleVersion() { return SKELLIPER_BUILD_NUMBER; }
