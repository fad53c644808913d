#pragma once
// CompletionGroup: calls one completion when every animation started under
// it has stopped, telling whether all of them ran to the end.  Completions
// run on a later turn of the main run loop, never inside the change that
// triggered them.
// Threading: main thread only.

#include <functional>
#include <memory>

class CompletionGroup : public std::enable_shared_from_this<CompletionGroup> {
public:
    static std::shared_ptr<CompletionGroup> create(std::function<void(bool finished)> completion);

    void enter() { ++m_pending; }
    void leave(bool finished);
    // No more animations will join; completes now if none are pending.
    void seal();
    int pending() const { return m_pending; }

private:
    explicit CompletionGroup(std::function<void(bool)> completion) : m_completion(std::move(completion)) { }
    void fireIfDone();
    std::function<void(bool)> m_completion;
    int m_pending = 0;
    bool m_allFinished = true;
    bool m_sealed = false;
    bool m_fired = false;
};
