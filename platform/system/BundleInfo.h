#pragma once
// BundleInfo: the application's identity — identifier, marketing version and
// build number (the texts a phone app keeps in its bundle's info list).
// Constants; safe from any thread.

#include <string>

class BundleInfo {
public:
    static std::string identifier() { return "org.skelliper.Skelliper"; }
    static std::string displayName() { return "Skelliper"; }
    static std::string shortVersionString(); // "0.1.0"
    static std::string bundleVersion(); // the build number as text, "1"
    // Where feedback mail goes: the build setting SKELLIPER_FEEDBACK_ADDRESS
    // (empty by default, meaning none is configured); the environment
    // variable of that name overrides it, for test runs and packagers.
    static std::string feedbackAddress();
    // The maker's download location (an https base address without a
    // trailing "/") and web site: the build settings SKELLIPER_DOWNLOAD_URL
    // and SKELLIPER_WEBSITE_URL, empty by default, meaning none is
    // configured; an environment variable of the same name overrides each.
    static std::string downloadLocation();
    static std::string websiteURL();
};
