/*
 * Checks the feedback flow end to end on a fresh temporary home, with the feedback address set
 * through the environment. Each test drives the running app and then inspects two things: the
 * arguments a stubbed xdg-email received, and the feedback signals the app appended to its
 * JSON-lines spool. One test runs a client that succeeds and then one that fails. The other shows
 * that with no client, or with an empty address, the app shows an alert instead of the form and
 * sends nothing.
 */
#include "tests/e2e/AppProcess.h"
#include "tests/support/StubPrograms.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct FeedbackEndToEnd : ::testing::Test {
    fs::path home;
    StubPrograms stubs;
    FeedbackEndToEnd()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/skelliper-e2e-XXXXXX";
        home = mkdtemp(pattern);
        ::setenv("SKELLIPER_FEEDBACK_ADDRESS", "feedback@example.org", 1);
    }
    ~FeedbackEndToEnd() override
    {
        ::unsetenv("SKELLIPER_FEEDBACK_ADDRESS");
        fs::remove_all(home);
    }

    // Collects every feedback signal in file order. Parsing with exceptions off turns a malformed
    // line into a discarded value that is skipped, and a missing spool gives an empty vector.
    std::vector<nlohmann::json> feedbackSignals() const
    {
        std::vector<nlohmann::json> found;
        std::ifstream spool(home / "Library" / "UsageReports" / "signals.jsonl");
        for (std::string line; std::getline(spool, line);) {
            auto signal = nlohmann::json::parse(line, nullptr, false);
            if (!signal.is_discarded() && signal.value("type", "") == "v2.feedback_sent")
                found.push_back(signal);
        }
        return found;
    }

    // Taps "Continue in Mail" until the form takes it (a tap during the form's
    // fade-in may go nowhere), then waits for the mail client and the result.
    void continueInMail(AppProcess& app)
    {
        // At most 50 rounds of 0.2 s, about 10 s, stopping as soon as the stub has run.
        for (int i = 0; i < 50 && !stubs.ran("xdg-email"); ++i) {
            auto answer = app.command("tap-button Continue in Mail");
            // rfind at position 0 is a prefix test: a missing button is tolerated while the form
            // appears, and any other answer fails.
            ASSERT_TRUE(answer == "ok" || answer.rfind("error no button", 0) == 0) << answer;
            ASSERT_EQ(app.command("wait 0.2"), "ok");
        }
        ASSERT_TRUE(stubs.ran("xdg-email"));
        // Gives the app time to see the stub's exit status before the alert and the spool are
        // checked.
        ASSERT_EQ(app.command("wait 1"), "ok");
    }
};

} // namespace

TEST_F(FeedbackEndToEnd, TheMailClientGetsTheMailAndTheResultIsReported)
{
    // Both passes share one fixture, so the home and its spool carry over: first a client that
    // exits 0, then one that exits 4.
    for (const char* stub : { "exit 0", "exit 4" }) {
        SCOPED_TRACE(stub);
        stubs.add("xdg-email", stub);
        // Removes the recorded arguments of the previous pass, so the checks below read only this
        // pass's call.
        fs::remove(stubs.folder() / "xdg-email.args");
        bool fails = std::string(stub) == "exit 4";
        // The succeeding pass uses a subject with quotes, a semicolon, $( ) and backticks, and the
        // checks below require it back unchanged, both as one argument and in the signal.
        std::string subject = fails ? "Skelliper - App Feedback" : "It's \"great\"; $(touch /tmp/x) `id`";
        {
            // Scoped so the app has quit before the stub's arguments and the spool are read.
            AppProcess app(home.string());
            ASSERT_EQ(app.command("wait-splash 60"), "ok") << app.output();
            ASSERT_EQ(app.command("feedback " + subject), "ok form");
            continueInMail(app);
            EXPECT_EQ(app.command("alert"), fails ? "ok Error | Failed to send email. Please try again." : "ok none");
            ASSERT_TRUE(app.quit());
        }
        auto arguments = stubs.arguments("xdg-email");
        // Exactly five arguments in this order: --subject, the subject, --body, the body, then the
        // address from the environment.
        ASSERT_EQ(arguments.size(), 5u);
        EXPECT_EQ(arguments[0], "--subject");
        EXPECT_EQ(arguments[1], subject);
        EXPECT_EQ(arguments[2], "--body");
        // Only the start of the body is fixed: eight empty lines, then the app version.
        EXPECT_EQ(arguments[3].rfind("\n\n\n\n\n\n\n\nApp version ", 0), 0u) << arguments[3];
        EXPECT_EQ(arguments[4], "feedback@example.org");
        auto signals = feedbackSignals();
        ASSERT_FALSE(signals.empty());
        // back() takes the newest signal, which belongs to this pass, since the spool still holds
        // the first pass's entries.
        EXPECT_EQ(signals.back()["payload"].value("v2.mail_result", ""), fails ? "3" : "1");
        EXPECT_EQ(signals.back()["payload"].value("v2.feedback_subject", ""), subject);
    }
}

TEST_F(FeedbackEndToEnd, WithoutAMailClientOrAnAddressThereIsNoFormButAnAlert)
{
    // The false pass takes the mail client away; the true pass keeps a stub client but blanks the
    // address.
    for (bool withClient : { false, true }) {
        SCOPED_TRACE(withClient ? "no address" : "no mail client");
        if (withClient) {
            stubs.add("xdg-email");
            // Empty, not unset: it overrides an address built in.
            ::setenv("SKELLIPER_FEEDBACK_ADDRESS", "", 1);
        } else {
            // No xdg-email stub has been added in this pass, so the app finds no mail client.
            stubs.onlyStubsOnPath();
        }
        AppProcess app(home.string());
        ASSERT_EQ(app.command("wait-splash 60"), "ok") << app.output();
        // The app answers without showing the form.
        ASSERT_EQ(app.command("feedback Skelliper - Feedback"), "ok no form");
        ASSERT_EQ(app.command("wait 0.5"), "ok");
        EXPECT_EQ(app.command("alert"), "ok Error | Unable to send email from this device.");
        ASSERT_EQ(app.command("tap-button OK"), "ok");
        ASSERT_EQ(app.command("wait 0.5"), "ok");
        EXPECT_EQ(app.command("alert"), "ok none");
        ASSERT_TRUE(app.quit());
        // Neither pass may record a feedback signal or start the client.
        EXPECT_TRUE(feedbackSignals().empty());
        EXPECT_FALSE(stubs.ran("xdg-email"));
    }
}
