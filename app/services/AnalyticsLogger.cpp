#include "app/services/AnalyticsLogger.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/system/UsageReportClient.h"

#include <algorithm>

std::string AnalyticsLogger::normalizedName(const std::string& name)
{
    std::string out = name;
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

std::map<std::string, std::string> AnalyticsLogger::normalizedParameters(const ValueDictionary& parameters)
{
    std::map<std::string, std::string> out;
    for (auto& [key, value] : parameters) {
        std::string text;
        if (value.isString())
            text = value.toString();
        else if (value.isDate())
            text = DateFormatter::shortDateTime().stringFromDate(value.toDate());
        else
            text = value.description();
        // Keys that collide once normalised: the later key in sorted order wins.
        out[normalizedName(key)] = std::move(text);
    }
    return out;
}

namespace {
void deliver(const std::string& eventName, const std::map<std::string, std::string>& texts)
{
    ValueDictionary printed;
    for (auto& [k, v] : texts)
        printed[k] = v;
    // The console copy goes to stderr: stdout is the automation channel.
    StandardErrorLog::write("Analytics: " + eventName + " " + Value(printed).description());
    UsageReportClient::shared().send(eventName, texts);
}
}

void AnalyticsLogger::logEventWithName(const std::string& name, const ValueDictionary& parameters)
{
    deliver(normalizedName(name), normalizedParameters(parameters));
}

void AnalyticsLogger::logContentViewWithName(const std::string& name, const std::string& contentType,
    const std::string& contentId, const ValueDictionary& parameters)
{
    // The three keys are set after normalising so they win over a caller's
    // key that normalises onto one of them ("content view id").
    auto texts = normalizedParameters(parameters);
    texts["content_view_name"] = name;
    texts["content_view_type"] = contentType;
    texts["content_view_id"] = contentId;
    deliver("content_view", texts);
}
