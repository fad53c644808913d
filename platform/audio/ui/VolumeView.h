#pragma once
// VolumeView: the output-route button of the audio session.  The button takes
// an image per state; it shows (alpha 1) while an output other than the
// built-in speaker and receiver is plugged in, since only then is there a
// choice to make, and is transparent (alpha 0) otherwise.  A tap lists the
// available outputs in an alert of its own window; picking one makes it the
// preferred output.  `routeButtonAlphaDidChange` hears every change of the
// button's alpha, old value first.
//
// Threading: main thread only.  Route changes may arrive on any thread and
// are taken to main.

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>

class AlertController;
class AudioSession;
class Button;
class Window;

class VolumeView : public View {
public:
    // Over the shared audio session when none is given.
    static std::shared_ptr<VolumeView> create(const Rect& frame = {}, std::shared_ptr<AudioSession> session = nullptr);
    ~VolumeView() override;

    bool showsRouteButton() const { return m_showsRouteButton; }
    void setShowsRouteButton(bool shows);
    void setRouteButtonImage(std::shared_ptr<const class Image> image, unsigned state);
    const std::shared_ptr<Button>& routeButton() const { return m_routeButton; }
    void setRouteButtonAlphaDidChange(std::function<void(double oldAlpha, double newAlpha)> handler)
    {
        m_alphaDidChange = std::move(handler);
    }

    // Whether an output other than the built-in ones is plugged in now.
    bool hasExternalOutput() const;
    // Reads the route again and sets the button's alpha.
    void updateRouteButton();
    // What a tap on the button does; the alert is kept while it shows.
    void showOutputList();
    const std::shared_ptr<AlertController>& outputList() const { return m_outputList; }

    void layoutSubviews() override;
    std::string className() const override { return "VolumeView"; }

protected:
    VolumeView(const Rect& frame, std::shared_ptr<AudioSession> session);

private:
    void install();
    void closeOutputList();

    std::shared_ptr<AudioSession> m_session;
    std::shared_ptr<Button> m_routeButton;
    bool m_showsRouteButton = true;
    std::function<void(double, double)> m_alphaDidChange;
    std::shared_ptr<AlertController> m_outputList;
    std::shared_ptr<Window> m_outputListWindow;
    ObserverToken m_routeChange;
};
