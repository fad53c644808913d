#pragma once
// HardDriveSpaceIndicatorView: a bordered box with a bar showing how much of
// the disk holding the app's home is used; red above nine tenths.  The bar
// changes only when updateLevel is called.  Sizes that cannot be read (or a
// total of 0) keep the previous bar.
//
// Threading: updateLevel may be called from any thread: it reads the file
// system there and changes the views on the main queue.  Everything else is
// main thread only.

#include "platform/foundation/FileManager.h"
#include "platform/ui/View.h"

#include <atomic>
#include <optional>

class HardDriveSpaceIndicatorView : public View {
public:
    static std::shared_ptr<HardDriveSpaceIndicatorView> create(const Rect& frame = {});

    View& levelContainer() const { return *m_levelContainer; }
    View& levelView() const { return *m_levelView; }
    void configureView();
    void updateLevel();

    // The used fraction (T - F) / T, or nothing when the total is 0.
    static std::optional<float> usedFraction(const DiskSpace& space);
    // The bar for a fraction, applied on the main thread.
    void applyUsedFraction(float used);
    float currentUsedFraction() const { return m_used; }
    // How many times a reading reached the bar (the automation channel reports it).
    int levelUpdateCount() const { return m_updates; }

    void layoutSubviews() override;
    std::string className() const override { return "HardDriveSpaceIndicatorView"; }

protected:
    explicit HardDriveSpaceIndicatorView(const Rect& frame);

private:
    std::shared_ptr<View> m_levelContainer;
    std::shared_ptr<View> m_levelView;
    float m_used = 0;
    int m_updates = 0;
};
