#pragma once
// SwipeablePickerCell: a settings row for a list-valued setting.  Closed it
// shows the title and the chosen value; pulled open to the left (or opened
// by its toggle button) it reveals a horizontal strip of items scrolled so
// that the chosen one sits in the highlighted centre slot.  Dragging the
// strip changes the value live and lets it rest with an item centred; a tap
// on an item centres and chooses it.  A strip without items selects and
// reports nothing.
//
// Ownership: the table owns its cells; data source and delegate are weak.
// Threading: main thread only.

#include "app/settings/SettingsSwipeableCell.h"
#include "app/settings/SwipeablePickerCellDataSource.h"
#include "app/settings/SwipeablePickerCellDelegate.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/IndexPath.h"

class Button;
class ImageView;

class SwipeablePickerCell : public SettingsSwipeableCell,
                            public CollectionViewDataSource,
                            public CollectionViewDelegate {
public:
    static constexpr const char* ReuseIdentifier = "SwipeablePickerCell";

    CollectionView* collectionView() const { return m_collectionView.get(); }
    Label* titleLabel() const { return m_titleLabel.get(); }
    Label* valueLabel() const { return m_valueLabel.get(); }
    View* selectionCenterView() const { return m_selectionCenterView.get(); }
    Button* toggleButton() const { return m_toggleButton.get(); }
    double selectionHighlightViewWidth() const { return m_selectionHighlightViewWidth; }
    const IndexPath& indexPath() const { return m_indexPath; }
    std::weak_ptr<SwipeablePickerCellDelegate> swipablePickerCellDelegate() const { return m_delegate; }
    void setSwipablePickerCellDelegate(std::weak_ptr<SwipeablePickerCellDelegate> d) { m_delegate = std::move(d); }
    std::weak_ptr<SwipeablePickerCellDataSource> swipablePickerCellDataSource() const { return m_dataSource; }
    void setSwipablePickerCellDataSource(std::weak_ptr<SwipeablePickerCellDataSource> d) { m_dataSource = std::move(d); }
    bool needsRefresh() const { return m_needsRefresh; }

    void setCollectionViewBackgroundColor(const Color& color);
    void setCollectionViewSelectionCenterColor(const Color& color);
    void setCollectionViewSelectionSideColor(const Color& color);

    void awakeFromNib() override;
    void prepareForReuse() override;
    void configureCollectionView();
    void configureWithIndexPath(IndexPath indexPath, bool refreshPickerData);
    void refreshIfNeeded();
    void forceRefresh();
    void selectItemAtIndex(std::int64_t index, bool animated, bool notifyDelegate);
    double offsetForSelectedCellIndex(std::int64_t index) const;
    double cellWidth() const;
    void updateValueLabelAtIndex(std::int64_t index);
    void collectionViewSelectedAtIndexPath(IndexPath indexPath);
    void togglePickerButtonTapped();

    // The strip's data source and delegate.
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) override;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&, IndexPath) override;
    void didSelectItemAtIndexPath(CollectionView&, IndexPath indexPath) override;
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;

    void layoutSubviews() override;
    std::string className() const override { return "SwipeablePickerCell"; }

protected:
    SwipeablePickerCell();
    void willBeginDragging() override;
    void willOpen() override;
    void willClose() override;
    double rightViewWidth(double rowWidth) const override { return rowWidth - TitleAreaWidth; }

private:
    void chooseItemAtCentre(ScrollView& scrollView);
    void showValueInForce();
    static constexpr double TitleAreaWidth = 150;
    std::int64_t itemCount();
    void wireUp();

    std::shared_ptr<CollectionView> m_collectionView;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_valueLabel;
    std::shared_ptr<View> m_selectionCenterView;
    std::shared_ptr<View> m_selectionLeftView;
    std::shared_ptr<View> m_selectionRightView;
    std::shared_ptr<Button> m_toggleButton;
    std::shared_ptr<ImageView> m_toggleImage;
    double m_selectionHighlightViewWidth = 50;
    IndexPath m_indexPath;
    std::weak_ptr<SwipeablePickerCellDelegate> m_delegate;
    std::weak_ptr<SwipeablePickerCellDataSource> m_dataSource;
    Color m_collectionViewBackgroundColor;
    Color m_collectionViewSelectionSideColor;
    Color m_collectionViewSelectionCenterColor;
    bool m_needsRefresh = true;
    bool m_wired = false;
};
