// The channel's answers never hold up the app: a reader that closes its end or
// stops reading is told apart from one that reads, and the app is told once.
#include "app/automation/AutomationAnswerWriter.h"
#include "app/automation/AutomationChannel.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Both ends of a pipe, closed with the test.
struct Pipe {
    int read = -1, write = -1;
    Pipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        if (write >= 0)
            close(write);
    }
    void closeRead()
    {
        if (read >= 0)
            close(read);
        read = -1;
    }
    // What the reader gets once `lines` lines have come (or a bound in real time has passed).
    std::string readLines(std::size_t lines)
    {
        std::string text;
        while (std::count(text.begin(), text.end(), '\n') < std::ptrdiff_t(lines)) {
            pollfd fd { read, POLLIN, 0 };
            if (poll(&fd, 1, 5000) <= 0)
                break;
            char chunk[65536];
            ssize_t n = ::read(read, chunk, sizeof chunk);
            if (n <= 0)
                break;
            text.append(chunk, std::size_t(n));
        }
        return text;
    }
};

// What the writer said of its reader, from whichever thread it said it.
struct Reasons {
    std::mutex mutex;
    std::vector<std::string> said;
    std::function<void(const std::string&)> recorder()
    {
        return [this](const std::string& why) {
            std::lock_guard lock(mutex);
            said.push_back(why);
        };
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return said;
    }
};

// A writer on a pipe of the test's own; the writer goes first.
struct AnswerWriter : ::testing::Test {
    TestEnvironment env;
    Pipe pipe;
    Reasons reasons;
    std::shared_ptr<AutomationAnswerWriter> writer;
    void start(std::size_t bound = AutomationAnswerWriter::DefaultMaximumBacklog)
    {
        writer = AutomationAnswerWriter::start(pipe.write, bound, reasons.recorder());
    }
    ~AnswerWriter() override { writer.reset(); }
};

} // namespace

TEST_F(AnswerWriter, AReaderThatClosesItsEndIsGoneByItsErrorAndTheProcessLivesOn)
{
    start();
    writer->write("ok first");
    EXPECT_EQ(pipe.readLines(1), "ok first\n");

    pipe.closeRead();
    writer->write("ok second");
    ASSERT_TRUE(env.waitUntilReal([&] { return writer->isGone(); }, 10));
    writer->write("ok third");
    EXPECT_FALSE(writer->drain(0.1));
    auto said = reasons.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Broken pipe"), std::string::npos) << said[0];
}

TEST_F(AnswerWriter, AReaderThatStopsReadingHoldsNobodyUpAndIsGoneAtTheBound)
{
    const std::string line(999, 'a');
    start(512 * 1024);
    // Four times what a pipe holds: every write returns, the rest waits kept.
    for (int i = 0; i < 256; ++i)
        writer->write(line);
    EXPECT_FALSE(writer->isGone());
    // A reader that takes nothing does not hold the ending for longer than the patience.
    EXPECT_FALSE(writer->drain(0.1));
    for (int i = 0; i < 512 && !writer->isGone(); ++i)
        writer->write(line);
    EXPECT_TRUE(writer->isGone());
    auto said = reasons.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("wait for the reader"), std::string::npos) << said[0];
}

TEST_F(AnswerWriter, ASlowReaderGetsEveryAnswerWholeAndInOrder)
{
    start();
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "ok " + std::to_string(i) + std::string(100, 'x');
        writer->write(line);
        expected += line + "\n";
    }
    EXPECT_EQ(pipe.readLines(2000), expected);
    EXPECT_TRUE(writer->drain(1));
    EXPECT_TRUE(reasons.all().empty());
}

TEST(AutomationChannel, CommandsRunInTurnAnswerOneLineEachAndAGoneReaderEndsTheAppOnce)
{
    TestEnvironment env;
    Pipe pipe;
    auto input = std::make_shared<std::istringstream>("first\nsecond\tword\nthird\n");
    std::vector<std::string> performed;
    int ended = 0;
    AutomationChannel::Reply pendingReply;
    auto channel = AutomationChannel::start(
        input, pipe.write,
        [&](const std::string& line, AutomationChannel::Reply reply) {
            performed.push_back(line);
            // The second command answers later; the third must wait for it.
            if (performed.size() == 2)
                pendingReply = reply;
            else
                reply("ok " + line);
        },
        [&] { ++ended; });
    ASSERT_TRUE(env.waitUntilReal([&] { return performed.size() == 2; }, 10));
    env.runUntilIdle();
    EXPECT_EQ(performed.size(), 2u);
    pendingReply("ok second\tword\nanswered");
    ASSERT_TRUE(env.waitUntilReal([&] { return performed.size() == 3; }, 10));
    // A control character in what an answer echoes never splits it.
    EXPECT_EQ(pipe.readLines(3), "ok first\nok second?word?answered\nok third\n");

    pipe.closeRead();
    pendingReply("ok late");
    ASSERT_TRUE(env.waitUntilReal([&] { return ended == 1; }, 10));
    pendingReply("ok later");
    env.runUntilIdle();
    EXPECT_EQ(ended, 1);
    channel->finish();
}
