/*
 * Tests FeedbackManager with its services replaced: the recipient, model identifier and system
 * name and version come from the fixture, and alerts are recorded instead of shown. StubPrograms
 * stands in for the xdg-email mail client, recording whether it ran and its arguments, or is
 * absent when only stubs are on the path. A form is created per subject with a completion taking
 * an integer result, then cancelled or continued in the mail client, and the tests check the
 * result, the alerts and the client's arguments.
 */
#include "app/services/FeedbackManager.h"
#include "platform/system/BundleInfo.h"
#include "tests/support/StubPrograms.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

struct FeedbackManagerTest : ::testing::Test {
    TestEnvironment env;
    StubPrograms stubs;
    std::vector<std::pair<std::string, std::string>> alerts;
    // Read through a lambda on every call, so a test can change it between calls on one manager.
    std::string model = "iPhone8,4";
    std::string recipient = "feedback@example.org";

    std::shared_ptr<FeedbackManager> makeManager()
    {
        auto services = FeedbackManager::desktopServices();
        // The lambdas capture this and read the fields when called, not when the manager is made.
        services.recipient = [this] { return recipient; };
        services.modelIdentifier = [this] { return model; };
        services.systemName = [] { return std::string("Debian GNU/Linux"); };
        services.systemVersion = [] { return std::string("13"); };
        services.showAlert
            = [this](const std::string& title, const std::string& message) { alerts.emplace_back(title, message); };
        return FeedbackManager::create(std::move(services));
    }
};

} // namespace

TEST_F(FeedbackManagerTest, DeviceNamesComeFromTheTable)
{
    auto manager = makeManager();
    struct Case {
        std::string identifier, name;
    };
    // Known identifiers map to names; an unknown one, including a desktop model, is returned
    // unchanged.
    for (auto& c : std::vector<Case> { { "iPhone8,4", "iPhone SE" }, { "iPad2,5", "iPad Mini" },
             { "iPod7,1", "iPod Touch" }, { "iPhone10,6", "iPhone X" }, { "iPhone12,1", "iPhone12,1" },
             { "ThinkPad X1 Carbon Gen 9", "ThinkPad X1 Carbon Gen 9" } }) {
        model = c.identifier;
        EXPECT_EQ(manager->deviceName(), c.name);
    }
    // The static lookup maps x86_64 to Simulator, but the manager's deviceName returns the
    // identifier as it is.
    EXPECT_EQ(FeedbackManager::deviceNameForIdentifier("x86_64"), "Simulator");
    model = "x86_64";
    EXPECT_EQ(manager->deviceName(), "x86_64") << "a desktop machine is not a simulator";
}

TEST_F(FeedbackManagerTest, TheFormCarriesTheExactBody)
{
    stubs.add("xdg-email");
    auto manager = makeManager();
    auto form = manager->feedbackFormWithSubject("Skelliper - Feedback", [](int) {});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->toRecipients(), std::vector<std::string> { recipient });
    EXPECT_EQ(form->subject(), "Skelliper - Feedback");
    // Eight blank lines come first, then the version line, the device name and the system name and
    // version, each line ending with a space before its newline.
    EXPECT_EQ(form->messageBody(),
        "\n\n\n\n\n\n\n\nApp version " + BundleInfo::shortVersionString() + " (" + BundleInfo::bundleVersion()
            + ") \niPhone SE \nDebian GNU/Linux 13");
}

TEST_F(FeedbackManagerTest, WithoutAMailClientThereIsAnAlertAndNoForm)
{
    // Without an xdg-email stub there is no mail client: no form, one alert, and the completion
    // never runs.
    stubs.onlyStubsOnPath();
    auto manager = makeManager();
    bool called = false;
    EXPECT_FALSE(manager->feedbackFormWithSubject("S", [&](int) { called = true; }));
    env.runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(alerts,
        (std::vector<std::pair<std::string, std::string>> { { "Error", "Unable to send email from this device." } }));
}

TEST_F(FeedbackManagerTest, TheMailClientDecidesTheResult)
{
    struct Case {
        const char* stub; // nothing: the user cancels
        int result;
        bool alert;
        double runningFor;
    };
    // Cancel reports 0, a zero exit reports 1, a non-zero exit reports 3 with an alert, and a
    // client still running when time has been advanced three seconds reports 1.
    for (auto c : { Case { nullptr, 0, false, 0 }, Case { "exit 0", 1, false, 0 }, Case { "exit 4", 3, true, 0 },
             Case { "sleep 2", 1, false, 3 } }) {
        SCOPED_TRACE(c.stub ? c.stub : "cancel");
        alerts.clear();
        // The cancel case still installs a client, so the check that it never ran means something.
        stubs.add("xdg-email", c.stub ? c.stub : "exit 0");
        // Removes the recorded arguments so that ran and arguments reflect this case only.
        std::filesystem::remove(stubs.folder() / "xdg-email.args");
        auto manager = makeManager();
        std::vector<int> results;
        // The subject holds quotes, a semicolon, a command substitution and backticks; it must
        // reach the client as one argument, unchanged.
        std::string subject = "It's \"odd\"; $(rm -rf ~) `id`";
        auto form = manager->feedbackFormWithSubject(subject, [&](int result) { results.push_back(result); });
        ASSERT_TRUE(form);
        if (!c.stub) {
            form->cancel();
        } else {
            form->continueInMail();
            if (c.runningFor > 0) {
                // Waits in real time until the client has started, then advances the environment's
                // clock.
                ASSERT_TRUE(env.waitUntilReal([&] { return stubs.ran("xdg-email"); }));
                env.advance(c.runningFor);
            }
        }
        ASSERT_TRUE(env.waitUntilReal([&] { return !results.empty(); }));
        env.runUntilIdle();
        EXPECT_EQ(results, std::vector<int> { c.result });
        if (c.alert)
            EXPECT_EQ(alerts,
                (std::vector<std::pair<std::string, std::string>> {
                    { "Error", "Failed to send email. Please try again." } }));
        else
            EXPECT_TRUE(alerts.empty());
        if (c.stub)
            EXPECT_EQ(stubs.arguments("xdg-email"),
                (std::vector<std::string> { "--subject", subject, "--body", form->messageBody(), recipient }));
        else
            EXPECT_FALSE(stubs.ran("xdg-email"));
    }
}

TEST_F(FeedbackManagerTest, TwoFormsEachReportToTheirOwnCaller)
{
    stubs.add("xdg-email");
    auto manager = makeManager();
    std::vector<int> first, second;
    auto one = manager->feedbackFormWithSubject("one", [&](int r) { first.push_back(r); });
    auto two = manager->feedbackFormWithSubject("two", [&](int r) { second.push_back(r); });
    // The second cancel adds nothing, so each form reports at most once.
    two->cancel();
    two->cancel();
    EXPECT_EQ(second, std::vector<int> { 0 });
    EXPECT_TRUE(first.empty());
    one->continueInMail();
    ASSERT_TRUE(env.waitUntilReal([&] { return !first.empty(); }));
    // A cancel after the client has finished adds nothing to the first form's results.
    one->cancel();
    env.runUntilIdle();
    EXPECT_EQ(first, std::vector<int> { 1 });
    EXPECT_EQ(second, std::vector<int> { 0 });
}

// Without a usable address no form is made (it could only be a dead end):
// the same alert as without a mail client, and the completion never runs.
TEST_F(FeedbackManagerTest, WithoutAUsableAddressThereIsNoFormButTheAlert)
{
    stubs.add("xdg-email");
    // An empty address, one starting with a dash, one without an @ and one with a newline are each
    // rejected.
    for (const char* address : { "", "-oProxyCommand=x@example.org", "feedback", "feed\nback@example.org" }) {
        SCOPED_TRACE(address);
        recipient = address;
        alerts.clear();
        auto manager = makeManager();
        bool called = false;
        EXPECT_FALSE(manager->feedbackFormWithSubject("S", [&](int) { called = true; }));
        env.runUntilIdle();
        EXPECT_EQ(alerts,
            (std::vector<std::pair<std::string, std::string>> {
                { "Error", "Unable to send email from this device." } }));
        EXPECT_FALSE(called);
    }
    // None of the addresses ever reaches the client.
    EXPECT_FALSE(stubs.ran("xdg-email"));
}
