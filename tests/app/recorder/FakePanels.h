/*
 * Provides recorder panels whose calls tests can read back as strings. The sequence panel keeps
 * its delegate, its active function controller and a refresh count. It answers drawer requests by
 * running the completion at once with false when unanimated, or 0.25 s later on the main run loop
 * with true. The audio panel consults its delegate on every show and hide: when the panel is off
 * screen, the delegate brings it in, and optionsOut records whether the options pane is out.
 */
#pragma once
// Sequence and audio panels that log what the recorder asks of them.  The
// sequence panel's drawer takes 0.25 s like the real one; the audio panel
// shows and hides itself through its delegate the way the real one does
// (off screen, meter strip only, or with its options pane out).

#include "app/recorder/audio/AudioPanel.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
#include "app/recorder/SequencePanel.h"
#include "app/recorder/SequenceViewControllerDelegate.h"
#include "platform/foundation/RunLoop.h"

#include <string>
#include <vector>

struct FakeSequencePanel : SequencePanel {
    std::vector<std::string> calls;
    std::weak_ptr<SequenceViewControllerDelegate> delegate;
    std::shared_ptr<FunctionViewController> active;
    int refreshes = 0;

    void setDelegate(std::weak_ptr<SequenceViewControllerDelegate> d) override { delegate = std::move(d); }
    void setActiveFunctionController(std::shared_ptr<FunctionViewController> controller) override
    {
        active = std::move(controller);
    }
    void willShow() override { calls.push_back("willShow"); }
    void willHide() override { calls.push_back("willHide"); }
    void openOptionsDraw(bool animated, DrawCompletion completion) override
    {
        drawer("open", animated, std::move(completion));
    }
    void closeOptionsDraw(bool animated, DrawCompletion completion) override
    {
        drawer("close", animated, std::move(completion));
    }
    void refreshSequenceTable() override { ++refreshes; }

private:
    void drawer(const std::string& what, bool animated, DrawCompletion completion)
    {
        // Logs entries such as "openOptionsDraw" or "closeOptionsDraw at once"; a null completion
        // ends the call after logging. For an animated call, the completion is copied into the
        // posted task, which runs on the main run loop after 0.25 s.
        calls.push_back(what + "OptionsDraw" + (animated ? "" : " at once"));
        if (!completion)
            return;
        if (!animated)
            completion(false);
        else
            RunLoop::main().postAfter(Clock::fromSeconds(0.25), [completion] { completion(true); });
    }
};

struct FakeAudioPanel : AudioPanel {
    std::vector<std::string> calls;
    std::weak_ptr<AudioViewControllerDelegate> delegate;
    bool optionsOut = false;
    bool started = false;

    void setDelegate(std::weak_ptr<AudioViewControllerDelegate> d) override { delegate = std::move(d); }
    void start() override { started = true; }
    void show(bool animated, bool fully, Completion completion) override
    {
        calls.push_back(fully ? "show fully" : "show");
        // Requires a live delegate, since the lock result is used unchecked. From hidden, the
        // options go in first and are set to fully only when the delegate finishes showing the
        // panel. When the panel is already visible, the options come out at once, whatever fully
        // says.
        auto owner = delegate.lock();
        if (owner->audioViewControllerIsHidden(*this)) {
            optionsOut = false;
            owner->audioViewControllerWantsToShow(*this, animated, [this, fully, completion] {
                optionsOut = fully;
                if (completion)
                    completion();
            });
            return;
        }
        optionsOut = true;
        if (completion)
            completion();
    }
    void hide(bool animated, bool fully, Completion completion) override
    {
        calls.push_back(fully ? "hide fully" : "hide");
        auto owner = delegate.lock();
        // The delegate hides the panel only when it is on screen and either a full hide is asked
        // or the options are already in. Otherwise the call just takes the options in, so a plain
        // hide with the options out leaves the meter strip showing.
        if (!owner->audioViewControllerIsHidden(*this) && (fully || !optionsOut)) {
            optionsOut = false;
            owner->audioViewControllerWantsToHide(*this, animated, completion);
            return;
        }
        optionsOut = false;
        if (completion)
            completion();
    }
    // True whenever the options pane is in, including while the panel is hidden.
    bool audioOptionsHidden() const override { return !optionsOut; }
    void startPollingAudioLevels() override { calls.push_back("startPolling"); }
    void stopPollingAudioLevels() override { calls.push_back("stopPolling"); }
    void stopHeadphoneMonitoring() override { calls.push_back("stopMonitoring"); }
};
