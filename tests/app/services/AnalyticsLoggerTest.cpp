/*
 * Tests that events logged through AnalyticsLogger reach UsageReportClient's spool file in
 * normalised form. The fixture resets the shared client and runs the app's setup before each test,
 * and resets it again afterwards. spoolLines flushes the client and reads the spool back, one JSON
 * object per line, so tests can compare the type, app ID and payload of each event.
 */
#include "app/services/AnalyticsLogger.h"
#include "app/services/UsageReportSetup.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/system/UsageReportClient.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {
// Flushes first so buffered events are on disk; a line that is not valid JSON makes parse throw
// and fails the test.
std::vector<nlohmann::json> spoolLines()
{
    UsageReportClient::shared().flush();
    std::ifstream in(UsageReportClient::shared().spoolPath());
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

struct AnalyticsTest : ::testing::Test {
    TestEnvironment env;
    AnalyticsTest()
    {
        UsageReportClient::shared().resetForTesting();
        UsageReportSetup::setup();
    }
    ~AnalyticsTest() override { UsageReportClient::shared().resetForTesting(); }
};
}

TEST_F(AnalyticsTest, NamesKeysAndValuesAreNormalised)
{
    Date when = Date::fromUnixTime(1700000000);
    struct Case {
        std::string name;
        ValueDictionary parameters;
        std::string expectedName;
        std::map<std::string, std::string> expected;
    };
    // Spaces in names and keys become underscores while a tab is kept; numbers, booleans and dates
    // are sent as strings, with true as "1" and a date in the short date-time format.
    const Case cases[] = {
        { "call to review", {}, "call_to_review", {} },
        { "tab\there", {}, "tab\there", {} },
        { "three_d touch", { { "frame rate", 29.97 }, { "on", "On" }, { "count", 3 }, { "flag", true } }, "three_d_touch",
            { { "frame_rate", "29.97" }, { "on", "On" }, { "count", "3" }, { "flag", "1" } } },
        { "dated", { { "when", when } }, "dated", { { "when", DateFormatter::shortDateTime().stringFromDate(when) } } },
    };
    for (auto& c : cases)
        AnalyticsLogger::logEventWithName(c.name, c.parameters);
    auto lines = spoolLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["type"], "v2." + cases[i].expectedName);
        EXPECT_EQ(lines[i]["appID"], UsageReportSetup::applicationIdentifier);
        std::map<std::string, std::string> payload;
        // Each payload key carries the three-character "v2." prefix, which is dropped before
        // comparing.
        for (auto& [k, v] : lines[i]["payload"].items())
            payload[k.substr(3)] = v.get<std::string>();
        EXPECT_EQ(payload, cases[i].expected) << cases[i].name;
    }
}

// The three content-view keys take the name, type and identifier passed in and override a caller's
// own content_view_id; other caller keys pass through, giving four keys.
TEST_F(AnalyticsTest, ContentViewCarriesItsThreeKeysOverTheCallers)
{
    AnalyticsLogger::logContentViewWithName("settings", "app overlay", "SettingsViewController",
        { { "sequence function", "Focus" }, { "content_view_id", "mine" } });
    auto lines = spoolLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "v2.content_view");
    auto& p = lines[0]["payload"];
    EXPECT_EQ(p.size(), 4u);
    EXPECT_EQ(p["v2.sequence_function"], "Focus");
    EXPECT_EQ(p["v2.content_view_name"], "settings");
    EXPECT_EQ(p["v2.content_view_type"], "app overlay");
    EXPECT_EQ(p["v2.content_view_id"], "SettingsViewController");
}

TEST_F(AnalyticsTest, NothingLeavesWithoutAnAddressAndAFailedSendKeepsTheSpool)
{
    AnalyticsLogger::logEventWithName("clip recorded", {});
    // Under the normal setup a logged event leaves no send error.
    EXPECT_FALSE(UsageReportClient::shared().lastSendError());

    auto config = UsageReportClient::Configuration {};
    config.appID = "X";
    config.serverURL = "http://127.0.0.1:9/"; // not https: refused before any connection
    config.spoolPath = UsageReportClient::shared().spoolPath();
    // Reinitialising with the same spool path keeps the first event in the file.
    UsageReportClient::shared().initialize(config);
    AnalyticsLogger::logEventWithName("second", {});
    UsageReportClient::shared().flush();
    ASSERT_TRUE(UsageReportClient::shared().lastSendError());
    // The failed send leaves both events in the spool.
    EXPECT_EQ(spoolLines().size(), 2u);
}
