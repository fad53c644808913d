/*
 * Runs one sequence step on a queue thread. `main` first asks the delegate for the step's duration
 * and reports the begin. It then takes one of four paths: an immediate set for zero-length
 * non-wait steps, a whole-second wait, a zoom ramp, or interpolation of three values. It reports
 * the end last, while the completion block reports completion separately. Function values are read
 * and written through synchronous hops to the main thread; reports are posted asynchronously.
 * `playGeneration` is passed unchanged to the duration query and the completion report.
 */
#include "app/recorder/SequenceOperation.h"

#include "app/recorder/FunctionCaptureControl.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<SequenceOperation> SequenceOperation::create(std::shared_ptr<SequenceStep> sequenceStep,
    std::weak_ptr<SequenceOperationDelegate> delegate, std::uint64_t playGeneration)
{
    // The constructor is private, so the operation is made with `new` and wrapped.
    auto operation = std::shared_ptr<SequenceOperation>(
        new SequenceOperation(std::move(sequenceStep), std::move(delegate), playGeneration));
    // The completion holds only what it reports, not the operation.
    operation->setCompletionBlock([delegate = operation->m_delegate, stepNumber = operation->m_sequenceStep->stepNumber(),
                                      playGeneration] {
        notifyOperationCompletionWithSequenceStep(delegate, stepNumber, playGeneration);
    });
    return operation;
}

SequenceOperation::SequenceOperation(
    std::shared_ptr<SequenceStep> step, std::weak_ptr<SequenceOperationDelegate> delegate, std::uint64_t playGeneration)
    : m_sequenceStep(std::move(step))
    , m_delegate(std::move(delegate))
    , m_playGeneration(playGeneration)
{
}

// The default duration is the one stored in the step.
double SequenceOperationDelegate::durationForSequenceStep(const SequenceStep& step, std::uint64_t)
{
    return step.duration();
}

void SequenceOperation::main()
{
    // The step is this operation's own copy: only this thread writes it, before anyone reads it.
    double duration = m_sequenceStep->duration();
    // The sync hop returns only after the block has run, so capturing `duration` by reference
    // gives the delegate's answer before a path is chosen.
    DispatchQueue::main()->sync([&] {
        if (auto delegate = m_delegate.lock())
            duration = delegate->durationForSequenceStep(*m_sequenceStep, m_playGeneration);
    });
    // A negative, NaN or infinite answer is ignored, and the step keeps its own duration.
    if (std::isfinite(duration) && duration >= 0)
        m_sequenceStep->setDuration(duration);
    const SequenceStep& step = *m_sequenceStep;
    notifyBeginOperationWithSequenceStep();
    auto type = step.sequenceStepType();
    // A zero-length step jumps straight to its targets with no ramp. A zero-length Wait reaches
    // the wait path, which returns at once.
    if (step.duration() == 0 && type != SequenceStepType::Wait) {
        if (step.functionValues())
            applyOnMain(step.functionValues()->copy());
    } else if (type == SequenceStepType::Wait) {
        runWaitOperationWithSequenceStep(step);
    } else if (type == SequenceStepType::Zoom) {
        runZoomOperationWithSequenceStep(step);
    } else {
        runOperationWithSequenceStep(step);
    }
    notifyEndOperationWithSequenceStep();
}

std::shared_ptr<FunctionValues> SequenceOperation::currentValuesSnapshot() const
{
    std::shared_ptr<FunctionValues> snapshot;
    DispatchQueue::main()->sync([&] {
        if (auto delegate = m_delegate.lock()) {
            if (auto values = delegate->currentFunctionValues())
                snapshot = values->copy();
        }
    });
    return snapshot;
}

void SequenceOperation::applyOnMain(const std::shared_ptr<FunctionValues>& values) const
{
    DispatchQueue::main()->sync([&] {
        if (auto delegate = m_delegate.lock())
            delegate->setFunctionToSavedValues(values->copy());
    });
}

void SequenceOperation::runOperationWithSequenceStep(const SequenceStep& step)
{
    // Number of updates: a 2 s step gives n = 100. Under one update (below 0.02 s) nothing is
    // applied.
    float n = static_cast<float>(step.duration() * UpdatesPerSecond);
    if (n < 1 || !step.functionValues())
        return;
    auto values = currentValuesSnapshot();
    if (!values)
        return;
    const FunctionValues& target = *step.functionValues();
    // Per-update increments from the snapshot: going from 0 to 1 with n = 100 adds 0.01 each time.
    float increment0 = (target.value0() - values->value0()) / n;
    float increment1 = (target.value1() - values->value1()) / n;
    float increment2 = (target.value2() - values->value2()) / n;
    float accumulator0 = values->value0();
    float accumulator1 = values->value1();
    float accumulator2 = values->value2();
    // `k` is incremented before the test, so n = 100 runs 100 updates (k = 2 to 101). For n = 2.5,
    // it runs two updates.
    long k = 1;
    double applyTime = 0;
    auto& clock = Clock::current();
    do {
        if (isCancelled())
            break;
        // Shortened by the time the main thread took with the last values.
        double sleep = Tick - applyTime - static_cast<double>(SleepAllowance);
        if (sleep > 0)
            clock.sleepFor(Clock::fromSeconds(sleep));
        auto start = clock.now();
        accumulator0 += increment0;
        accumulator1 += increment1;
        accumulator2 += increment2;
        ++k;
        // The last update writes the exact targets, so rounding accumulated in the float sums
        // never remains.
        if (static_cast<float>(k) > n) {
            values->setValue0(target.value0());
            values->setValue1(target.value1());
            values->setValue2(target.value2());
        } else {
            values->setValue0(accumulator0);
            values->setValue1(accumulator1);
            values->setValue2(accumulator2);
        }
        applyOnMain(values);
        applyTime = Clock::toSeconds(clock.now() - start);
    } while (static_cast<float>(k) <= n);
}

void SequenceOperation::runZoomOperationWithSequenceStep(const SequenceStep& step)
{
    if (!step.functionValues())
        return;
    auto values = currentValuesSnapshot();
    if (!values)
        return;
    float current = values->zoomFactor();
    float target = step.functionValues()->zoomFactor();
    // A ramp to where the zoom already is has nothing to do (and no rate).
    if (!(current > 0) || !(target > 0) || current == target)
        return;
    float quotient = target / current;
    // The rate is in doublings per second: going from 1x to 4x over 2 s gives log2(4) / 2 = 1.
    float rate = static_cast<float>(std::log2(static_cast<double>(quotient)) / step.duration());
    std::shared_ptr<FunctionCaptureControl> control;
    DispatchQueue::main()->sync([&] {
        if (auto delegate = m_delegate.lock())
            control = delegate->sessionManager();
    });
    if (!control)
        return;
    control->changeZoomFactorRampRate(target, rate);
    auto& clock = Clock::current();
    // Polls every 5 ms, so the step ends only once the ramp reports it has finished, or when the
    // operation is cancelled.
    while (!isCancelled() && control->isRampingVideoZoom())
        clock.sleepFor(Clock::fromSeconds(ZoomPollInterval));
}

void SequenceOperation::runWaitOperationWithSequenceStep(const SequenceStep& step)
{
    if (!(step.duration() > 0))
        return;
    // Rounds up to whole one-second sleeps, checking for cancellation between them: 2.3 s sleeps 3
    // times, and a cancel is noticed within about a second.
    double seconds = std::ceil(step.duration());
    auto& clock = Clock::current();
    for (double slept = 0; slept < seconds; ++slept) {
        if (isCancelled())
            return;
        clock.sleepFor(Clock::fromSeconds(1));
    }
}

void SequenceOperation::notifyBeginOperationWithSequenceStep()
{
    // Posted asynchronously, so the worker thread does not wait for the UI; the step is captured
    // to show its markers.
    DispatchQueue::main()->async([delegate = m_delegate, step = m_sequenceStep] {
        if (auto strong = delegate.lock()) {
            strong->sequenceOperationWillBeginStep(step->stepNumber(), step->duration());
            strong->showMarkersForSequenceStep(step);
        }
    });
}

void SequenceOperation::notifyEndOperationWithSequenceStep()
{
    DispatchQueue::main()->async([delegate = m_delegate, stepNumber = m_sequenceStep->stepNumber()] {
        if (auto strong = delegate.lock())
            strong->sequenceOperationDidEndStep(stepNumber);
    });
}

void SequenceOperation::notifyOperationCompletionWithSequenceStep(
    std::weak_ptr<SequenceOperationDelegate> delegate, unsigned long stepNumber, std::uint64_t playGeneration)
{
    // The delegate may be gone by the time the block runs, in which case nothing is reported.
    DispatchQueue::main()->async([delegate = std::move(delegate), stepNumber, playGeneration] {
        if (auto strong = delegate.lock())
            strong->sequenceOperationDidCompleteStep(stepNumber, playGeneration);
    });
}
