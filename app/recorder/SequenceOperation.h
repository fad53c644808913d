#pragma once
// SequenceOperation: carries out one automation step of a camera function on
// its controller's sequence queue — interpolates the function's values to the
// step's targets at 50 updates a second, ramps the zoom, or waits whole
// seconds — and reports the step's begin, end and completion to its delegate.
// The completion is reported also when the operation was cancelled, running
// or not yet started.
//
// Threading: `main` runs on the queue's thread.  The function's values are
// read and set on the main thread, synchronously; the reports go to the main
// queue.  The delegate is held weakly and only touched on the main thread.

#include "app/core/model/SequenceStep.h"
#include "app/recorder/SequenceOperationDelegate.h"
#include "platform/foundation/OperationQueue.h"

#include <cstdint>
#include <memory>

class SequenceOperation final : public Operation {
public:
    static constexpr double UpdatesPerSecond = 50;
    static constexpr double Tick = 0.02;
    // Taken off every interpolation sleep; kept in single precision.
    static constexpr float SleepAllowance = 0.0028f;
    // How often a zoom ramp is checked for its end.
    static constexpr double ZoomPollInterval = 0.005;

    static std::shared_ptr<SequenceOperation> create(std::shared_ptr<SequenceStep> sequenceStep,
        std::weak_ptr<SequenceOperationDelegate> delegate, std::uint64_t playGeneration = 0);

    const std::shared_ptr<SequenceStep>& sequenceStep() const { return m_sequenceStep; }
    std::uint64_t playGeneration() const { return m_playGeneration; }

    void main() override;

private:
    SequenceOperation(std::shared_ptr<SequenceStep> step, std::weak_ptr<SequenceOperationDelegate> delegate,
        std::uint64_t playGeneration);

    void runOperationWithSequenceStep(const SequenceStep& step);
    void runZoomOperationWithSequenceStep(const SequenceStep& step);
    void runWaitOperationWithSequenceStep(const SequenceStep& step);
    void notifyBeginOperationWithSequenceStep();
    void notifyEndOperationWithSequenceStep();
    static void notifyOperationCompletionWithSequenceStep(std::weak_ptr<SequenceOperationDelegate> delegate,
        unsigned long stepNumber, std::uint64_t playGeneration);

    // A copy of the function's values taken on the main thread (none without a delegate).
    std::shared_ptr<FunctionValues> currentValuesSnapshot() const;
    void applyOnMain(const std::shared_ptr<FunctionValues>& values) const;

    const std::shared_ptr<SequenceStep> m_sequenceStep;
    const std::weak_ptr<SequenceOperationDelegate> m_delegate;
    const std::uint64_t m_playGeneration;
};
