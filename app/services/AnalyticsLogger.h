#pragma once
// AnalyticsLogger: the one door for analytics events.  Names and parameter
// keys have their spaces turned into "_", values become text, and each event
// is written to the console and handed to the usage-report client as one
// signal.  Stateless: callable from any thread, runs on the caller's thread.

#include "platform/foundation/Value.h"

#include <map>
#include <string>

class AnalyticsLogger {
public:
    static void logEventWithName(const std::string& name, const ValueDictionary& parameters = {});
    static void logContentViewWithName(const std::string& name, const std::string& contentType,
        const std::string& contentId, const ValueDictionary& parameters = {});

    // The normalised form of an event, as delivered.
    static std::string normalizedName(const std::string& name);
    static std::map<std::string, std::string> normalizedParameters(const ValueDictionary& parameters);
};
