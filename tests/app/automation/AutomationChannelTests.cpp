// The channel runs commands in turn and answers each with one line, reading
// a line only once the one before it has answered; the run ends once, when
// the script is done (its last command answered at the end of the input) or
// when the reader of the answers has gone.
#include "app/automation/AutomationChannel.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <streambuf>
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

// A script of `count` lines handed out a byte at a time, counting the
// lines taken from it (as a pipe that a flood fills would).
class CountedScript final : public std::streambuf {
public:
    explicit CountedScript(int count)
    {
        for (int i = 0; i < count; ++i)
            m_text += "line " + std::to_string(i) + "\n";
    }
    int linesTaken() const { return m_linesTaken; }

protected:
    int_type underflow() override
    {
        return m_at < m_text.size() ? traits_type::to_int_type(m_text[m_at]) : traits_type::eof();
    }
    int_type uflow() override
    {
        if (m_at >= m_text.size())
            return traits_type::eof();
        char c = m_text[m_at++];
        if (c == '\n')
            ++m_linesTaken;
        return traits_type::to_int_type(c);
    }

private:
    std::string m_text;
    std::size_t m_at = 0;
    std::atomic<int> m_linesTaken { 0 };
};

struct ScriptStream : std::istream {
    CountedScript script;
    explicit ScriptStream(int count)
        : std::istream(nullptr)
        , script(count)
    {
        rdbuf(&script);
    }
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

TEST(AutomationChannel, ALineIsReadOnlyOnceTheOneBeforeHasAnswered)
{
    TestEnvironment env;
    TestPipe pipe;
    constexpr int Lines = 2000;
    auto input = std::make_shared<ScriptStream>(Lines);
    int performed = 0, ended = 0;
    AutomationChannel::Reply held;
    auto channel = AutomationChannel::start(
        input, pipe.write,
        [&](const std::string&, AutomationChannel::Reply reply) {
            // The second command answers when the test says.
            if (++performed == 2)
                held = reply;
            else
                reply("ok");
        },
        [&] { ++ended; });
    ASSERT_TRUE(env.waitUntilReal([&] { return performed == 2; }, 10));
    // However long the second command takes, the flood behind it waits in its pipe.
    env.waitUntilReal([&] { return input->script.linesTaken() > 2; }, 0.5);
    EXPECT_EQ(input->script.linesTaken(), 2);
    held("ok");
    ASSERT_TRUE(env.waitUntilReal([&] { return ended == 1; }, 60));
    EXPECT_EQ(performed, Lines);
    EXPECT_EQ(input->script.linesTaken(), Lines);
    channel->finish();
}
