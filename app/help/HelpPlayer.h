#pragma once
// HelpPlayer: what the tutorial player asks of a movie player — load a clip
// (its tracks read off the main thread), show its picture fitted into a
// view, play once ready, pause, go back to the start, and say when the end
// was reached.  By default it is the clip library's Player, PlayerItem and
// PlayerView; tests hand in a loader (`setLoader`) whose player needs no
// decoding.
//
// Ownership: the tutorial player holds the one for its current clip.
// Threading: main thread, except that a load completes on any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

#include <functional>
#include <memory>

class View;

class HelpPlayer {
public:
    using LoadCompletion = std::function<void(ErrorOr<std::shared_ptr<HelpPlayer>>)>;
    using Loader = std::function<void(const URL& url, LoadCompletion completion)>;

    virtual ~HelpPlayer() = default;

    // Loads the clip's tracks; an unreadable or missing file is an Error.
    static void load(const URL& url, LoadCompletion completion);
    static void setLoader(Loader loader);

    virtual std::shared_ptr<View> view() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekToStart() = 0;
    virtual bool isPlaying() const = 0;
    // Called on the main thread when the clip has played to its end.
    virtual void setDidPlayToEnd(std::function<void()> handler) = 0;
};
