/*
 * Tests the hand-off of mail and URLs to the desktop programs xdg-email and xdg-open, which
 * StubPrograms replaces with small scripts that record their arguments. The fixture stores the
 * asynchronous completion in an optional, and finished() polls in real time until it arrives. Each
 * case resets result first, because a leftover value would make finished() return at once.
 * Recorded argument files are deleted between calls, so one call's arguments do not show up in the
 * next check.
 */
#include "platform/system/MailHandOff.h"
#include "platform/system/URLOpener.h"
#include "tests/support/StubPrograms.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

struct MailHandOffTest : ::testing::Test {
    TestEnvironment env;
    StubPrograms stubs;
    // Empty until the completion runs; once engaged, it holds either success or the error.
    std::optional<ErrorOr<void>> result;

    DesktopHandOff::Completion record()
    {
        return [this](ErrorOr<void> r) { result = std::move(r); };
    }
    bool finished()
    {
        // The stub runs in another process, so the wait goes by the real clock rather than the
        // virtual one that env.advance moves.
        return env.waitUntilReal([&] { return result.has_value(); });
    }
};

using URLOpenerTest = MailHandOffTest;

} // namespace

TEST_F(MailHandOffTest, ResultFollowsTheMailClient)
{
    struct Case {
        const char* stub;
        bool accepted;
        double advance; // virtual seconds to let pass while the client runs
    };
    // A clean exit counts as accepted, and a non-zero status or death by SIGTERM counts as
    // refused. The sleeping stub is the only case that also needs the virtual clock moved on.
    for (auto c : { Case { "exit 0", true, 0 }, Case { "exit 4", false, 0 }, Case { "kill -TERM $$", false, 0 },
             Case { "sleep 2", true, 3 } }) {
        SCOPED_TRACE(c.stub);
        result.reset();
        stubs.add("xdg-email", c.stub);
        MailHandOff::compose({ "feedback@example.org", "S", "B" }, record());
        if (c.advance > 0) {
            // The client is still running when the grace period ends: it has the mail.
            ASSERT_TRUE(env.waitUntilReal([&] { return stubs.ran("xdg-email"); }));
            // Three virtual seconds pass while the stub is still in its two-second sleep, so the
            // outcome comes from the grace period and not from an exit status.
            env.advance(c.advance);
            env.runUntilIdle();
        }
        ASSERT_TRUE(finished());
        EXPECT_EQ(!result->isError(), c.accepted) << (result->isError() ? result->error().description() : "");
        std::filesystem::remove(stubs.folder() / "xdg-email.args");
    }
}

TEST_F(MailHandOffTest, PassesEachPartAsOneVerbatimArgument)
{
    stubs.add("xdg-email");
    // Quotes, command substitution, backticks, a semicolon and redirection characters must reach
    // the stub unchanged, which holds only if nothing between compose and the program reads the
    // subject as shell text.
    std::string subject = "It's \"great\"; $(touch /tmp/pwned) `id` & | > x";
    // Leading blank lines and a $HOME reference check that the body is neither trimmed nor
    // expanded.
    std::string body = "\n\nline one\n$HOME\n";
    MailHandOff::compose({ "feedback@example.org", subject, body }, record());
    ASSERT_TRUE(finished());
    ASSERT_FALSE(result->isError());
    EXPECT_EQ(stubs.arguments("xdg-email"),
        (std::vector<std::string> { "--subject", subject, "--body", body, "feedback@example.org" }));
}

TEST_F(MailHandOffTest, RefusesWhatCannotBeHandedOff)
{
    stubs.onlyStubsOnPath();
    EXPECT_FALSE(MailHandOff::canSendMail());
    MailHandOff::compose({ "feedback@example.org", "S", "B" }, record());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(result->isError());

    stubs.add("xdg-email");
    EXPECT_TRUE(MailHandOff::canSendMail());
    // An empty address, one starting with a dash that would read as an option, and one containing
    // a space are each refused.
    for (const char* address : { "", "--help", "no address" }) {
        result.reset();
        MailHandOff::compose({ address, "S", "B" }, record());
        ASSERT_TRUE(finished());
        EXPECT_TRUE(result->isError()) << address;
    }
    // Every refusal above happened before launch, so the stub was never started.
    EXPECT_FALSE(stubs.ran("xdg-email"));
}

TEST_F(URLOpenerTest, OpensOnlyWhatTheAppHasReasonToOpen)
{
    auto documents = env.home() / "Documents";
    std::filesystem::create_directories(documents / "thumbs");
    std::ofstream(documents / "clip one.mov") << "x";
    std::ofstream(env.home() / "outside.txt") << "x";
    std::filesystem::create_symlink(env.home() / "outside.txt", documents / "escape.mov");
    auto inDocuments = URL::fileURLWithPath((documents / "clip one.mov").string());

    struct Case {
        std::string url;
        std::optional<std::string> argument; // nothing: refused
    };
    // Web, mailto and appstream URLs pass through as written, and a file URL is handed off as its
    // canonical path. The refused cases are: an http URL with no host, other schemes, a file
    // outside Documents, a symlink in Documents pointing outside, a directory, a missing file, and
    // a path that climbs out with "..".
    std::vector<Case> cases {
        { "https://example.org/help?x=1", "https://example.org/help?x=1" },
        { "http://example.org", "http://example.org" },
        { "mailto:feedback@example.org?subject=Hi", "mailto:feedback@example.org?subject=Hi" },
        { "appstream:org.skelliper.Skelliper", "appstream:org.skelliper.Skelliper" },
        { inDocuments.absoluteString(), (std::filesystem::canonical(documents) / "clip one.mov").string() },
        { "http:nohost", std::nullopt },
        { "ftp://example.org/file", std::nullopt },
        { "javascript:alert(1)", std::nullopt },
        { "file://" + (env.home() / "outside.txt").string(), std::nullopt },
        { "file://" + (documents / "escape.mov").string(), std::nullopt },
        { "file://" + (documents / "thumbs").string(), std::nullopt },
        { "file://" + (documents / "missing.mov").string(), std::nullopt },
        { "file://" + documents.string() + "/../outside.txt", std::nullopt },
    };
    stubs.add("xdg-open");
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = URL::fromString(c.url);
        ASSERT_TRUE(url);
        auto argument = URLOpener::handOffArgument(*url);
        // Comparing success with the expected value's presence catches both a good URL refused and
        // a bad one passed, and the message shows the error or the unexpected argument.
        ASSERT_EQ(!argument.isError(), c.argument.has_value())
            << (argument.isError() ? argument.error().description() : argument.value());
        // canOpenURL must give the same verdict as handOffArgument in every case.
        EXPECT_EQ(URLOpener::canOpenURL(*url), c.argument.has_value());
        if (c.argument)
            EXPECT_EQ(argument.value(), *c.argument);
    }

    // The space makes fromString fail, so such text never becomes a URL at all.
    EXPECT_FALSE(URL::fromString("https://example.org/a b")) << "white space makes text malformed";
    result.reset();
    URLOpener::openURL(inDocuments, record());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(result->isError());
    EXPECT_EQ(stubs.arguments("xdg-open"),
        (std::vector<std::string> { (std::filesystem::canonical(documents) / "clip one.mov").string() }));

    result.reset();
    // Deleting the previous call's argument file makes the check below concern only the ftp open.
    std::filesystem::remove(stubs.folder() / "xdg-open.args");
    URLOpener::openURL(*URL::fromString("ftp://example.org/file"), record());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(result->isError());
    EXPECT_FALSE(stubs.ran("xdg-open"));
}
