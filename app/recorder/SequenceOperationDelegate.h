#pragma once
// SequenceOperationDelegate: the function controller a sequence operation
// moves.  `currentFunctionValues` and `setFunctionToSavedValues` are called on
// the main thread (the operation waits for them); the step reports arrive on
// the main queue in the order begin, markers, end, completion.
//
// Threading: main thread only.

#include <cstdint>
#include <memory>

class FunctionCaptureControl;
class FunctionValues;
class SequenceStep;

class SequenceOperationDelegate {
public:
    virtual ~SequenceOperationDelegate() = default;

    virtual std::shared_ptr<FunctionValues> currentFunctionValues() = 0;
    virtual void setFunctionToSavedValues(const std::shared_ptr<FunctionValues>& values) = 0;
    virtual void sequenceOperationWillBeginStep(unsigned long stepNumber, double duration) = 0;
    virtual void showMarkersForSequenceStep(const std::shared_ptr<SequenceStep>& step) = 0;
    virtual void sequenceOperationDidEndStep(unsigned long stepNumber) = 0;
    // `playGeneration` is the one the operation was made with: it tells which
    // play (0: none, a memory recall) the completed step belonged to.
    virtual void sequenceOperationDidCompleteStep(unsigned long stepNumber, std::uint64_t playGeneration) = 0;
    // How long the step runs, asked on the main thread as it begins: the
    // step's owner may have changed the duration since the copy was queued.
    virtual double durationForSequenceStep(const SequenceStep& step, std::uint64_t playGeneration);
    // Where zoom ramps go.
    virtual std::shared_ptr<FunctionCaptureControl> sessionManager() const = 0;
};
