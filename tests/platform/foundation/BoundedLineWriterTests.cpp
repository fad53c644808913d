// Lines written for a reader never hold up the writer: a reader that closes
// its end or stops reading is told apart from one that reads; lines past the
// bound end the reader or are dropped and counted, as the writer was told.
#include "platform/foundation/BoundedLineWriter.h"
#include "platform/foundation/StandardErrorLog.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// What the writer said of its reader, from whichever thread it said it.
struct Reasons {
    std::mutex mutex;
    std::vector<std::string> said;
    // `delay` stands for a machine busy enough to hold the writer's thread between the two.
    std::function<void(const std::string&)> recorder(std::chrono::milliseconds delay = {})
    {
        return [this, delay](const std::string& why) {
            std::this_thread::sleep_for(delay);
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
struct LineWriter : ::testing::Test {
    TestEnvironment env;
    TestPipe pipe;
    Reasons reasons;
    std::shared_ptr<BoundedLineWriter> writer;
    void start(std::size_t bound, BoundedLineWriter::WhenFull whenFull = BoundedLineWriter::WhenFull::ReaderGone)
    {
        writer = BoundedLineWriter::start(pipe.write, bound, whenFull, reasons.recorder());
    }
    ~LineWriter() override { writer.reset(); }
};

} // namespace

TEST_F(LineWriter, AReaderThatClosesItsEndIsGoneByItsErrorAndTheProcessLivesOn)
{
    for (auto whenFull : { BoundedLineWriter::WhenFull::ReaderGone, BoundedLineWriter::WhenFull::DropAndCount }) {
        SCOPED_TRACE(int(whenFull));
        TestPipe own;
        Reasons told;
        auto lines = BoundedLineWriter::start(own.write, 1 << 20, whenFull, told.recorder(std::chrono::milliseconds(50)));
        lines->write("ok first");
        EXPECT_EQ(own.readLines(1), "ok first\n");

        own.closeRead();
        lines->write("ok second");
        // The reason is told on the writer's thread just after it marks the reader gone.
        ASSERT_TRUE(env.waitUntilReal([&] { return lines->isGone() && !told.all().empty(); }, 10));
        EXPECT_FALSE(lines->write("ok third"));
        EXPECT_FALSE(lines->drain(0.1));
        EXPECT_EQ(lines->droppedLines(), 1u);
        auto said = told.all();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("Broken pipe"), std::string::npos) << said[0];
    }
}

TEST_F(LineWriter, AReaderThatStopsReadingHoldsNobodyUpAndIsGoneAtTheBound)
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

TEST_F(LineWriter, ASlowReaderGetsEveryLineWholeAndInOrder)
{
    start(1 << 20);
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

// Past the bound a log drops lines, never waits: the reader that comes back
// gets what was kept in order, told how many were dropped where they were.
TEST_F(LineWriter, AFullBacklogDropsAndCountsLinesAndKeepsTheRestInOrder)
{
    start(16 * 1024, BoundedLineWriter::WhenFull::DropAndCount);
    const int written = 1000;
    int accepted = 0;
    // Seven times what the pipe and the backlog hold, with nobody reading: every write returns.
    for (int i = 0; i < written; ++i)
        accepted += writer->write(std::to_string(i) + " " + std::string(500, 'x'));
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, written);
    EXPECT_EQ(writer->droppedLines(), unsigned(written - accepted));
    EXPECT_FALSE(writer->isGone());
    EXPECT_TRUE(reasons.all().empty());

    // The reader comes back and takes everything up to a last line.
    std::string text;
    std::thread reader([&] { text = pipe.readUntil("after\n"); });
    EXPECT_TRUE(writer->drain(10));
    EXPECT_TRUE(writer->write("after"));
    reader.join();
    std::istringstream lines(text);
    std::string line;
    int last = -1, kept = 0;
    unsigned long long told = 0;
    std::vector<std::string> tail;
    while (std::getline(lines, line)) {
        if (line.rfind("(", 0) == 0) {
            // "(N lines were dropped here: ...)" comes only after a line that was kept.
            EXPECT_NE(line.find("dropped here"), std::string::npos) << line;
            told += std::stoull(line.substr(1));
        } else if (line != "after") {
            int number = std::stoi(line);
            EXPECT_GT(number, last) << "out of order";
            last = number;
            ++kept;
        }
        tail.push_back(line);
    }
    EXPECT_EQ(kept, accepted);
    EXPECT_EQ(told, writer->droppedLines());
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back(), "after");
}

// The process's standard error takes its lines through one such writer.
TEST(StandardErrorLog, LinesReachStandardErrorInOrder)
{
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i)
        StandardErrorLog::write("line " + std::to_string(i));
    EXPECT_TRUE(StandardErrorLog::flush(5));
    auto captured = ::testing::internal::GetCapturedStderr();
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(captured, expected);
}
