// The channel runs commands in turn and answers each with one line; the run
// ends once, when the script is done (its last command answered at the end
// of the input) or when the reader of the answers has gone.
#include "app/automation/AutomationChannel.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPipe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// A channel over a script of three commands whose second answers when the test says.
struct ChannelRun {
    TestEnvironment env;
    TestPipe pipe;
    std::vector<std::string> performed;
    int ended = 0;
    AutomationChannel::Reply pendingReply;
    std::shared_ptr<AutomationChannel> channel;
    ChannelRun()
    {
        auto input = std::make_shared<std::istringstream>("first\nsecond\tword\nthird\n");
        channel = AutomationChannel::start(
            input, pipe.write,
            [this](const std::string& line, AutomationChannel::Reply reply) {
                performed.push_back(line);
                if (performed.size() == 2)
                    pendingReply = reply;
                else
                    reply("ok " + line);
            },
            [this] { ++ended; });
    }
    ~ChannelRun() { channel->finish(); }
};

} // namespace

TEST(AutomationChannel, CommandsRunInTurnAnswerOneLineEachAndTheEndOfTheScriptEndsTheRunOnce)
{
    ChannelRun run;
    ASSERT_TRUE(run.env.waitUntilReal([&] { return run.performed.size() == 2; }, 10));
    run.env.runUntilIdle();
    // The input has ended, but the third command waits for the second, and the run for the third.
    EXPECT_EQ(run.performed.size(), 2u);
    EXPECT_EQ(run.ended, 0);
    run.pendingReply("ok second\tword\nanswered");
    ASSERT_TRUE(run.env.waitUntilReal([&] { return run.ended == 1; }, 10));
    EXPECT_EQ(run.performed.size(), 3u);
    // A control character in what an answer echoes never splits it.
    EXPECT_EQ(run.pipe.readLines(3), "ok first\nok second?word?answered\nok third\n");

    // The reader going afterwards ends nothing twice.
    run.pipe.closeRead();
    run.pendingReply("ok late");
    run.pendingReply("ok later");
    run.env.runUntilIdle();
    EXPECT_EQ(run.ended, 1);
}

TEST(AutomationChannel, AReaderThatGoesEndsTheRunOnceAndNoCommandRunsAfter)
{
    ChannelRun run;
    ASSERT_TRUE(run.env.waitUntilReal([&] { return run.performed.size() == 2; }, 10));
    EXPECT_EQ(run.pipe.readLines(1), "ok first\n");
    run.pipe.closeRead();
    run.pendingReply("ok second");
    ASSERT_TRUE(run.env.waitUntilReal([&] { return run.ended == 1; }, 10));
    auto performed = run.performed.size();
    run.pendingReply("ok again");
    run.env.runUntilIdle();
    EXPECT_EQ(run.ended, 1);
    EXPECT_EQ(run.performed.size(), performed);
}
