#pragma once
// BatteryLevelView: the battery picture of the header, one of ten steps of
// charge, following the battery monitor's change notifications.  On a
// machine without a battery the view hides itself rather than show an
// almost empty battery.
// Threading: main thread only.

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/View.h"

#include <string>

class ImageView;

class BatteryLevelView : public View {
public:
    static std::shared_ptr<BatteryLevelView> create(const Rect& frame = {});

    ImageView& imageView() const { return *m_imageView; }
    void beginMonitoring();
    double batteryLevel() const;
    void batteryLevelDidChange();
    void updateBatteryImage();
    // The picture for a level (0 to 1, or -1 when unknown).
    static std::string imageNameForLevel(float level);
    const std::string& currentImageName() const { return m_imageName; }
    std::string className() const override { return "BatteryLevelView"; }

protected:
    explicit BatteryLevelView(const Rect& frame);

private:
    void setUp();
    std::shared_ptr<ImageView> m_imageView;
    ObserverToken m_observer;
    std::string m_imageName;
};
