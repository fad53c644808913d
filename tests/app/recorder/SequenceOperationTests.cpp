/*
 * Runs SequenceOperation steps on operation queues under virtual time and checks the values they
 * set, when they set them, and the order of the delegate's reports. An operation reads the current
 * values from its delegate, sends interpolated values back through setFunctionToSavedValues, and
 * reports begin, markers, end and complete for its step; zoom steps instead ask the delegate's
 * capture control for a ramp. RecordingDelegate stamps every applied value with the virtual time
 * it arrived and notes whether any value call came off the main queue. The fixture gives each test
 * a fresh delegate and queue, and runUntil advances time until a step's complete report appears or
 * the limit passes.
 */
#include "app/recorder/SequenceOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/app/recorder/FakeCaptureControl.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records what the operations report, on the main thread, with the virtual time.
class RecordingDelegate final : public SequenceOperationDelegate {
public:
    // These are the values the operation starts from. currentFunctionValues hands out copy() of
    // them, and each apply both records and adopts copy() of what it received.
    std::shared_ptr<FunctionValues> values = FunctionValues::create();
    std::vector<std::pair<double, std::shared_ptr<FunctionValues>>> applied;
    std::vector<std::string> reports;
    std::shared_ptr<FakeCaptureControl> control = std::make_shared<FakeCaptureControl>();
    // Stays true only while every value call arrives on the main queue; one call from another
    // thread turns it false for the rest of the test.
    bool mainOnly = true;

    std::shared_ptr<FunctionValues> currentFunctionValues() override
    {
        mainOnly = mainOnly && DispatchQueue::main()->isCurrent();
        return values->copy();
    }
    void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& v) override
    {
        mainOnly = mainOnly && DispatchQueue::main()->isCurrent();
        // Each apply is stamped with the virtual time in seconds, and the timing checks subtract
        // these stamps from one another.
        applied.push_back({ Clock::toSeconds(Clock::current().now()), v->copy() });
        values = v->copy();
    }
    void sequenceOperationWillBeginStep(unsigned long step, double) override { reports.push_back("begin " + std::to_string(step)); }
    void showMarkersForSequenceStep(const std::shared_ptr<SequenceStep>& step) override
    {
        reports.push_back("markers " + std::to_string(step->stepNumber()));
    }
    void sequenceOperationDidEndStep(unsigned long step) override { reports.push_back("end " + std::to_string(step)); }
    void sequenceOperationDidCompleteStep(unsigned long step, std::uint64_t) override
    {
        reports.push_back("complete " + std::to_string(step));
    }
    // Zoom steps drive this fake control, and the zoom test reads its zoom and its recorded ramps
    // back.
    std::shared_ptr<FunctionCaptureControl> sessionManager() const override { return control; }
};

// Puts a single value in the first slot of FunctionValues::create. The step number lets reports
// from several steps on one queue be told apart.
std::shared_ptr<SequenceStep> makeStep(SequenceStepType type, double duration, float value0 = 0, unsigned long number = 1)
{
    auto step = SequenceStep::create();
    step->setSequenceStepType(type);
    step->setDuration(duration);
    step->setStepNumber(number);
    step->setFunctionValues(FunctionValues::create(value0));
    return step;
}

struct SequenceOperations : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<OperationQueue> queue = OperationQueue::create("focus_sequence_queue");

    double now() const { return Clock::toSeconds(Clock::current().now()); }
    // True once the complete report for that step number has arrived; used as the stop condition
    // for runUntil.
    bool completed(unsigned long step = 1) const
    {
        auto& r = delegate->reports;
        return std::find(r.begin(), r.end(), "complete " + std::to_string(step)) != r.end();
    }
};

}

// A 1 s focus step from 0.2 to 0.7 makes 50 updates of (0.7 - 0.2) / 50 = 0.01 each. The first
// comes 0.0172 s after the start, and each later one about 0.0172 s after the one before.
TEST_F(SequenceOperations, FocusPullMakesFiftyEvenUpdatesEndingExactlyOnTarget)
{
    delegate->values->setLensPosition(0.2f);
    double start = now();
    queue->addOperation(SequenceOperation::create(makeStep(SequenceStepType::Focus, 1, 0.7f), delegate));
    ASSERT_TRUE(env.runUntil([&] { return completed(); }, 5));

    auto& applied = delegate->applied;
    ASSERT_EQ(applied.size(), 50u);
    // Single-precision accumulation: 0.2 + 0.01 each pass.
    float expected = 0.2f;
    const float increment = (0.7f - 0.2f) / 50.0f;
    // Every update but the last must equal the float sum built up pass by pass. The last must be
    // exactly the target, so rounding drift cannot leave the lens short of it.
    for (size_t i = 0; i + 1 < applied.size(); ++i) {
        expected += increment;
        EXPECT_EQ(applied[i].second->lensPosition(), expected) << i;
    }
    EXPECT_NEAR(applied.front().second->lensPosition(), 0.21f, 1e-6);
    EXPECT_EQ(applied.back().second->lensPosition(), 0.7f);
    EXPECT_NEAR(applied.front().first - start, 0.02 - 0.0028, 1e-6);
    for (size_t i = 1; i < applied.size(); ++i)
        EXPECT_NEAR(applied[i].first - applied[i - 1].first, 0.0172, 1e-3);
    EXPECT_TRUE(delegate->mainOnly);
    // Markers are reported after begin and before end, and complete comes last.
    EXPECT_EQ(delegate->reports, (std::vector<std::string> { "begin 1", "markers 1", "end 1", "complete 1" }));
}

// A 0 s step sets its target once. A 0.01 s step makes no update at all, so the single applied
// value is the first step's 0.5, yet both steps still send all four reports in turn.
TEST_F(SequenceOperations, ShortStepsSetTheirTargetOnceOrNothing)
{
    delegate->values->setValue0(3);
    queue->addOperation(SequenceOperation::create(makeStep(SequenceStepType::Exposure, 0, 0.5f, 1), delegate));
    queue->addOperation(SequenceOperation::create(makeStep(SequenceStepType::Exposure, 0.01, 0.9f, 2), delegate));
    ASSERT_TRUE(env.runUntil([&] { return completed(2); }, 5));
    ASSERT_EQ(delegate->applied.size(), 1u);
    EXPECT_EQ(delegate->applied[0].second->value0(), 0.5f);
    EXPECT_EQ(delegate->reports, (std::vector<std::string> { "begin 1", "markers 1", "end 1", "complete 1", "begin 2",
                                     "markers 2", "end 2", "complete 2" }));
}

// A 2.5 s wait lasts 3 s, a whole number of seconds. A 3 s wait cancelled at 1.5 s ends before
// 2.01 s and still reports begin, markers, end and complete.
TEST_F(SequenceOperations, WaitsLastWholeSecondsAndStopWhenCancelled)
{
    double start = now();
    queue->addOperation(SequenceOperation::create(makeStep(SequenceStepType::Wait, 2.5), delegate));
    ASSERT_TRUE(env.runUntil([&] { return completed(); }, 10));
    EXPECT_NEAR(now() - start, 3, 0.01);

    delegate->reports.clear();
    start = now();
    auto wait = SequenceOperation::create(makeStep(SequenceStepType::Wait, 3, 0, 2), delegate);
    queue->addOperation(wait);
    env.advance(1.5);
    wait->cancel();
    ASSERT_TRUE(env.runUntil([&] { return completed(2); }, 10));
    EXPECT_LT(now() - start, 2.01);
    EXPECT_EQ(delegate->reports, (std::vector<std::string> { "begin 2", "markers 2", "end 2", "complete 2" }));
}

// Going from zoom 2 to zoom 1 over 2 s, the ramp rate is (1 - 2) / 2 = -0.5 per second. The step
// lasts the ramp's 2 s, and the fake control ends at zoom 1.
TEST_F(SequenceOperations, ZoomStepsRampAtTheAskedRateAndWaitForTheRamp)
{
    delegate->values->setZoomFactor(2);
    delegate->control->zoom = 2;
    double start = now();
    queue->addOperation(SequenceOperation::create(makeStep(SequenceStepType::Zoom, 2, 1), delegate));
    ASSERT_TRUE(env.runUntil([&] { return completed(); }, 10));
    ASSERT_EQ(delegate->control->ramps.size(), 1u);
    EXPECT_EQ(delegate->control->ramps[0].factor, 1.0f);
    EXPECT_EQ(delegate->control->ramps[0].rate, -0.5f);
    EXPECT_NEAR(now() - start, 2, 0.02);
    EXPECT_EQ(delegate->control->zoom, 1);

    // A ramp to where the zoom is has nothing to do.
    delegate->values->setZoomFactor(1);
    // This target equals the current zoom of 1, so no second ramp is requested.
    queue->addOperation(SequenceOperation::create(makeStep(SequenceStepType::Zoom, 2, 1, 2), delegate));
    ASSERT_TRUE(env.runUntil([&] { return completed(2); }, 10));
    EXPECT_EQ(delegate->control->ramps.size(), 1u);
}

TEST_F(SequenceOperations, CancellingAtEachStageStillReportsInOrder)
{
    struct Case {
        const char* name;
        double cancelAfter; // < 0: before the queue starts it
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        { "before start", -1, { "complete 1" } },
        { "while interpolating", 0.3, { "begin 1", "markers 1", "end 1", "complete 1" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->reports.clear();
        delegate->applied.clear();
        delegate->values->setValue0(0);
        auto op = SequenceOperation::create(makeStep(SequenceStepType::Focus, 1, 1), delegate);
        if (c.cancelAfter < 0) {
            op->cancel();
            queue->addOperation(op);
        } else {
            queue->addOperation(op);
            env.advance(c.cancelAfter);
            op->cancel();
        }
        ASSERT_TRUE(env.runUntil([&] { return completed(); }, 10));
        // Lets any late queued work finish, so a report sent after complete would show up in the
        // comparison.
        env.runUntilIdle();
        EXPECT_EQ(delegate->reports, c.reports);
        EXPECT_LT(delegate->applied.size(), 50u);
    }
}

// Four 1 s steps of types 1, 2, 3 and 1 run on four separate queues. All four finish within 1.5 s,
// each with its full 50 updates, so no queue waits on another.
TEST_F(SequenceOperations, FourFunctionsPlayAtOnce)
{
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    std::vector<std::shared_ptr<OperationQueue>> queues;
    double start = now();
    for (int i = 0; i < 4; ++i) {
        delegates.push_back(std::make_shared<RecordingDelegate>());
        queues.push_back(OperationQueue::create("focus_sequence_queue"));
        queues.back()->addOperation(
            SequenceOperation::create(makeStep(static_cast<SequenceStepType>(1 + i % 3), 1, 1), delegates.back()));
    }
    ASSERT_TRUE(env.runUntil(
        [&] { return std::all_of(delegates.begin(), delegates.end(), [](auto& d) { return d->reports.size() == 4; }); }, 10));
    EXPECT_LT(now() - start, 1.5);
    for (auto& d : delegates)
        EXPECT_EQ(d->applied.size(), 50u);
}
