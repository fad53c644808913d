/*
 * Shows the battery picture and keeps it in step with the monitor. setUp turns monitoring on, pins
 * an aspect-fit image view to the edges, listens for level changes and sets the first picture.
 * Each update reads the level, hides the view when none is reported, and picks the image by
 * imageNameForLevel.
 */
#include "app/recorder/BatteryLevelView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/system/BatteryMonitor.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<BatteryLevelView> BatteryLevelView::create(const Rect& frame)
{
    // setUp runs only once the shared_ptr exists, because it takes shared_from_this for the
    // observer.
    auto view = std::shared_ptr<BatteryLevelView>(new BatteryLevelView(frame));
    view->setUp();
    return view;
}

BatteryLevelView::BatteryLevelView(const Rect& frame) : View(frame) { }

void BatteryLevelView::setUp()
{
    beginMonitoring();
    m_imageView = ImageView::create(bounds());
    m_imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_imageView->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(m_imageView);
    m_imageView->pinToEdges(*this);
    // Weak, so the observer does not keep the view alive.
    std::weak_ptr<View> weak = shared_from_this();
    m_observer = NotificationCenter::defaultCenter().addObserver(DeviceBatteryLevelDidChangeNotification, {},
        [weak](const Notification&) {
            if (auto self = std::static_pointer_cast<BatteryLevelView>(weak.lock()))
                self->batteryLevelDidChange();
        });
    updateBatteryImage();
}

void BatteryLevelView::beginMonitoring() { BatteryMonitor::shared().setBatteryMonitoringEnabled(true); }

double BatteryLevelView::batteryLevel() const { return double(BatteryMonitor::shared().batteryLevel()); }

void BatteryLevelView::batteryLevelDidChange() { updateBatteryImage(); }

std::string BatteryLevelView::imageNameForLevel(float level)
{
    // Compared as the widened single-precision level, as the platform reports it.
    double l = double(level);
    // The unknown level -1 also lands here and gives battery_10.
    if (l < 0.1)
        return "battery_10";
    static const double steps[] = { 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 };
    // First step the level does not exceed picks the name; e.g. 0.25 fails 0.2, passes 0.3 at i 1,
    // giving battery_30. A reported 0.2f widens to just above 0.2, so it also gives battery_30.
    for (int i = 0; i < 8; ++i)
        if (l <= steps[i])
            return "battery_" + std::to_string((i + 2) * 10);
    // Levels above 0.9 give battery_100.
    return "battery_100";
}

void BatteryLevelView::updateBatteryImage()
{
    auto level = BatteryMonitor::shared().readLevel();
    // No reported level hides the view and keeps the previous image name.
    setHidden(!level.has_value());
    if (!level)
        return;
    m_imageName = imageNameForLevel(*level);
    m_imageView->setImage(Image::named(m_imageName));
}
