/*
 * Shows the used share of the disk that holds the app's home as a bar inside a bordered box.
 * `create` builds the views and takes a first reading. `updateLevel` reads the disk and hands the
 * fraction to `applyUsedFraction` on the main queue. That method stores the fraction, so
 * `layoutSubviews` can resize the bar whenever the box changes size.
 */
#include "app/recorder/HardDriveSpaceIndicatorView.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Layer.h"

std::shared_ptr<HardDriveSpaceIndicatorView> HardDriveSpaceIndicatorView::create(const Rect& frame)
{
    auto view = std::shared_ptr<HardDriveSpaceIndicatorView>(new HardDriveSpaceIndicatorView(frame));
    view->configureView();
    view->updateLevel();
    return view;
}

HardDriveSpaceIndicatorView::HardDriveSpaceIndicatorView(const Rect& frame) : View(frame) { }

void HardDriveSpaceIndicatorView::configureView()
{
    setBackgroundColor(Color::clearColor());
    m_levelContainer = View::create(bounds());
    m_levelContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_levelContainer->setBackgroundColor(Color::clearColor());
    m_levelContainer->layer().setBorderWidth(1.0);
    m_levelContainer->layer().setBorderColor(AppearanceHelper::whiteColor());
    m_levelContainer->setUserInteractionEnabled(false);
    addSubview(m_levelContainer);
    // The container follows the view's edges through constraints. The bar sits inside it, and its
    // width is always taken from the container's bounds.
    m_levelContainer->pinToEdges(*this);
    m_levelView = View::create(m_levelContainer->bounds());
    m_levelContainer->addSubview(m_levelView);
    layoutIfNeeded();
}

std::optional<float> HardDriveSpaceIndicatorView::usedFraction(const DiskSpace& space)
{
    if (space.totalBytes == 0)
        return std::nullopt;
    // Available space is clamped to the total, so the fraction stays within 0 to 1: with a total
    // of 100, 120 available gives 0 and 25 available gives 0.75.
    std::uint64_t free = std::min(space.availableBytes, space.totalBytes);
    return float(double(space.totalBytes - free) / double(space.totalBytes));
}

void HardDriveSpaceIndicatorView::updateLevel()
{
    auto space = FileManager::diskSpace(AppHome::path());
    // A failed reading or a total of 0 returns without touching the bar or the update count.
    if (space.isError())
        return;
    auto used = usedFraction(space.value());
    if (!used)
        return;
    float value = *used;
    DispatchQueue::main()->async(
        bindWeak(weakFrom(this), [value](HardDriveSpaceIndicatorView& self) { self.applyUsedFraction(value); }));
}

void HardDriveSpaceIndicatorView::applyUsedFraction(float used)
{
    m_used = used;
    ++m_updates;
    Rect frame = m_levelView->frame();
    frame.size.width = m_levelContainer->bounds().width() * used;
    frame.size.height = m_levelContainer->bounds().height();
    m_levelView->setFrame(frame);
    // The bar turns red only above 0.9: a container 200 wide at 0.95 gets a red bar 190 wide,
    // while exactly 0.9 stays white.
    m_levelView->setBackgroundColor(used > 0.9f ? AppearanceHelper::redColor() : AppearanceHelper::whiteColor());
}

void HardDriveSpaceIndicatorView::layoutSubviews()
{
    View::layoutSubviews();
    // The box may have been laid out after the last reading: keep the bar in proportion.
    Rect frame = m_levelView->frame();
    frame.size.width = m_levelContainer->bounds().width() * m_used;
    frame.size.height = m_levelContainer->bounds().height();
    m_levelView->setFrame(frame);
}
