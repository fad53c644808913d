/*
 * Builds the toolkit demo's screen of lists. A view controller lays out a header with a back
 * button, a settings table, a two-column clip grid, and a horizontal strip of seconds with an
 * orange slot fixed at its centre. Each list has its own object that is both data source and
 * delegate. The controller owns these through shared pointers and passes them to the views, which
 * call back for counts, cells, sizes and taps. The settings table opens and closes sections when
 * their headers are tapped, and the strip snaps where a drag ends so that one whole item rests in
 * the slot.
 */
#include "platform/ui/ToolkitDemoLists.h"

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewHeaderFooterView.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <array>
#include <cmath>

namespace {

const Color Orange = Color::rgb(1, 0.58, 0.16);
const Color Panel = Color::white(0.09);
const Color Line = Color::white(1, 0.08);

// Falls back to the system font at the same size when the named face can't be loaded, so labels
// always get a font.
Font face(const char* name, double size)
{
    return Font::withName(name, size).value_or(Font::systemFont(size));
}

std::shared_ptr<Label> label(const std::string& text, const char* faceName, double size, Color color)
{
    auto l = Label::create();
    l->setText(text);
    l->setFont(face(faceName, size));
    l->setTextColor(color);
    return l;
}

// `chosen` indexes `rows` and names the value shown in the header while the section is closed;
// `open` decides whether the table is told about any rows at all.
struct Section {
    std::string title;
    std::vector<std::string> rows;
    std::size_t chosen;
    bool open;
};

// The settings list: tapping a header opens or closes its section, tapping a row chooses it.
class SettingsList : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<Section> sections {
        { "CAMERA", { "Wide", "Telephoto", "Ultra wide", "Front" }, 0, true },
        { "RESOLUTION", { "3840 x 2160", "1920 x 1080", "1280 x 720" }, 0, false },
        { "FRAME RATE", { "23.98", "24", "25", "29.97", "50", "60" }, 1, true },
        { "CODEC", { "HEVC", "H.264", "ProRes 422" }, 0, false },
    };

    std::int64_t numberOfSectionsInTableView(TableView&) override { return std::int64_t(sections.size()); }
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t s) override
    {
        auto& section = sections[std::size_t(s)];
        // A closed section reports zero rows, so its header stays while its rows disappear;
        // `toggle` depends on this count changing between `beginUpdates` and `endUpdates`.
        return section.open ? std::int64_t(section.rows.size()) : 0;
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        // Cells are reused across rows, so every property that differs by row (text, colour,
        // checkmark) is set on each call rather than only when the cell is made.
        auto cell = table.dequeueReusableCell("row", p);
        auto& section = sections[std::size_t(p.section)];
        cell->textLabel().setText(section.rows[std::size_t(p.row)]);
        cell->textLabel().setFont(face("HelveticaNeueLTStd-LtCn", 17));
        bool chosen = std::size_t(p.row) == section.chosen;
        cell->textLabel().setTextColor(chosen ? Orange : Color::white(0.85));
        cell->setAccessoryType(chosen ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
        cell->setTintColor(Orange);
        cell->setSeparatorColor(Line);
        cell->setAccessibilityIdentifier("demo.row." + std::to_string(p.section) + "." + std::to_string(p.row));
        return cell;
    }
    double heightForHeaderInSection(TableView&, std::int64_t) override { return 40; }
    std::shared_ptr<View> viewForHeaderInSection(TableView& table, std::int64_t s) override
    {
        auto header = table.dequeueReusableHeaderFooterView("header");
        auto& section = sections[std::size_t(s)];
        header->setBackgroundColor(Color::white(0.13));
        // A closed header appends the chosen value after the title, e.g. RESOLUTION with chosen 0
        // reads "RESOLUTION   3840 x 2160"; an open one shows the title alone.
        header->textLabel().setText(section.title + (section.open ? "" : "   " + section.rows[section.chosen]));
        header->textLabel().setFont(face("HelveticaNeueLTStd-MdCn", 15));
        header->textLabel().setTextColor(section.open ? Orange : Color::white(0.7));
        // The tag carries the section index to the tap handler, which reads it at tap time instead
        // of capturing `s`, because a reused header can later stand for another section.
        header->setTag(int(s));
        header->setAccessibilityIdentifier("demo.section." + std::to_string(s));
        // A reused header already carries its recognizer; adding one only when there is none keeps
        // a single tap from toggling the section more than once.
        if (header->gestureRecognizers().empty()) {
            // The closure holds the table weakly, so the header's recognizer does not own the
            // table; once the table is gone, a tap does nothing.
            std::weak_ptr<TableView> weakTable = std::static_pointer_cast<TableView>(table.shared_from_this());
            auto* self = this;
            header->addGestureRecognizer(TapGestureRecognizer::create([weakTable, self](GestureRecognizer& g) {
                auto t = weakTable.lock();
                if (t && g.view())
                    self->toggle(*t, g.view()->tag());
            }));
        }
        return header;
    }
    void didSelectRowAtIndexPath(TableView& table, IndexPath p) override
    {
        // Records the choice, then `reloadData` rebuilds the visible rows so the old row loses its
        // checkmark and orange text while the new one gains them.
        auto& section = sections[std::size_t(p.section)];
        section.chosen = std::size_t(p.row);
        table.deselectRowAtIndexPath(p, true);
        table.reloadData();
    }
    void toggle(TableView& table, std::int64_t s)
    {
        auto& section = sections[std::size_t(s)];
        // The paths are built for every row before the flag flips, and the same set is either
        // inserted or deleted, e.g. FRAME RATE gives six paths, (2,0) through (2,5).
        std::vector<IndexPath> paths;
        for (std::size_t r = 0; r < section.rows.size(); ++r)
            paths.push_back({ s, std::int64_t(r) });
        // The flag flips before the update block, so the row count the data source reports
        // afterwards matches the rows just inserted or deleted.
        section.open = !section.open;
        table.beginUpdates();
        if (section.open)
            table.insertRowsAtIndexPaths(paths, TableViewRowAnimation::Top);
        else
            table.deleteRowsAtIndexPaths(paths, TableViewRowAnimation::Bottom);
        table.endUpdates();
        // The header is changed in place, only when the table has one for this section, so its
        // text and colour follow the new open state.
        if (auto header = table.headerViewForSection(s)) {
            header->textLabel().setText(section.title + (section.open ? "" : "   " + section.rows[section.chosen]));
            header->textLabel().setTextColor(section.open ? Orange : Color::white(0.7));
        }
    }
};

// A clip tile: a picture standing in for the thumbnail, its name and length.
class ClipCell : public CollectionViewCell {
public:
    static std::shared_ptr<ClipCell> create() { return std::shared_ptr<ClipCell>(new ClipCell()); }
    void show(std::int64_t item)
    {
        m_item = item;
        // Pads the number to two digits: item 0 gives "Clip 01", item 8 "Clip 09", and item 9
        // "Clip 10".
        m_name->setText("Clip " + std::string(item < 9 ? "0" : "") + std::to_string(item + 1));
        // The length comes from the index and always lies between 7 and 176 seconds: item 2 gives
        // 7 + 74 = 81, printed as "01:21".
        int seconds = int(7 + (item * 37) % 170);
        char length[16];
        std::snprintf(length, sizeof length, "%02d:%02d", seconds / 60, seconds % 60);
        m_length->setText(length);
        // The picture drawn depends on `m_item`, and the cell is reused, so it must be redrawn
        // whenever it shows another clip.
        setNeedsDisplay();
    }
    void setSelected(bool selected) override
    {
        CollectionViewCell::setSelected(selected);
        // Selection is shown only as an orange border; a width of 0 hides it again.
        layer().setBorderWidth(selected ? 2 : 0);
        layer().setBorderColor(Orange);
    }
    void layoutSubviews() override
    {
        CollectionViewCell::layoutSubviews();
        Rect b = bounds();
        // Both labels sit in the bottom 30 points. The name starts 10 in and stops 80 short of the
        // right edge, which leaves room for the 60-wide length, right-aligned, 10 from the edge.
        m_name->setFrame(Rect(10, b.height() - 30, b.width() - 80, 22));
        m_length->setFrame(Rect(b.width() - 70, b.height() - 30, 60, 22));
    }
    void drawRect(GraphicsContext& g, const Rect&) override
    {
        Rect b = bounds();
        // A dusk sky over a dark horizon, tinted per clip.
        double hue = std::fmod(double(m_item) * 0.13, 1.0);
        Color top = Color::rgb(0.25 + 0.3 * hue, 0.3, 0.55 - 0.3 * hue);
        Color low = Color::rgb(0.95, 0.6 + 0.2 * hue, 0.35);
        // The sky gradient runs down to where the caption band starts, 36 above the bottom. The
        // dark ground then covers the lower 38%, and a translucent black band under the labels
        // fills the last 36 points.
        g.drawLinearGradient({ top, low }, { 0, 1 }, { 0, 0 }, { 0, b.height() - 36 });
        g.setFillColor(Color::white(0.06));
        g.fillRect(Rect(0, b.height() * 0.62, b.width(), b.height() * 0.38));
        g.setFillColor(Color::white(0, 0.55));
        g.fillRect(Rect(0, b.height() - 36, b.width(), 36));
    }

private:
    // The reuse identifier "clip" must match both the `registerCell` call in `viewDidLoad` and the
    // dequeue in `ClipGrid`. The corner radius together with clipping rounds the drawn picture
    // too.
    ClipCell()
        : CollectionViewCell("clip", Rect(0, 0, 200, 140))
    {
        m_name = label("", "HelveticaNeueLTStd-MdCn", 15, Color::whiteColor());
        m_length = label("", "HelveticaNeueLTStd-LtCn", 15, Color::white(0.8));
        m_length->setTextAlignment(TextAlignment::Right);
        contentView().addSubview(m_name);
        contentView().addSubview(m_length);
        layer().setCornerRadius(6);
        setClipsToBounds(true);
    }
    std::shared_ptr<Label> m_name;
    std::shared_ptr<Label> m_length;
    std::int64_t m_item = 0;
};

class ClipGrid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // Always 24 clips, whichever section is asked about.
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return 24; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& c, IndexPath p) override
    {
        // The static cast holds only because "clip" is registered with the `ClipCell` factory.
        auto cell = std::static_pointer_cast<ClipCell>(c.dequeueReusableCell("clip", p));
        cell->show(p.item());
        return cell;
    }
    std::optional<Size> sizeForItemAtIndexPath(CollectionView& c, CollectionViewFlowLayout& layout, IndexPath) override
    {
        auto& inset = layout.sectionInset;
        // Two columns: the width, minus both side insets and one gap, halved and floored. The
        // height is a 16:9 picture plus the 36-point label band; e.g. a width of 500 gives (500 −
        // 24 − 12) / 2 = 232, so the item is 232 by floor(130.5) + 36 = 166.
        double width = (c.bounds().width() - inset.left - inset.right - layout.minimumInteritemSpacing) / 2;
        return Size { std::floor(width), std::floor(width * 9 / 16) + 36 };
    }
};

// Seconds 0 to 180, 48 points each, resting with an item in the centre slot.
class DurationStrip : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    static constexpr double ItemWidth = 48;
    // 181 items, so seconds 0 through 180 inclusive.
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return 181; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& c, IndexPath p) override
    {
        auto cell = c.dequeueReusableCell("second", p);
        // The first subview is the label added by the "second" factory in `viewDidLoad`, and the
        // cast depends on that order.
        auto text = std::static_pointer_cast<Label>(cell->contentView().subviews().front());
        text->setText(std::to_string(p.item()));
        return cell;
    }
    void scrollViewWillEndDragging(ScrollView& s, Point, Point& target) override
    {
        // The target offset plus half the width is the point under the strip's centre. Flooring it
        // by the item width picks an item, clamped to 0–180, and the offset is then set so that
        // item's middle lies at the centre. E.g. with width 800 and target 150: 550 / 48 = 11.46,
        // so item 11, and the new target is 528 + 24 − 400 = 152.
        double half = s.bounds().width() / 2;
        double item = std::clamp(std::floor((target.x + half) / ItemWidth), 0.0, 180.0);
        target.x = item * ItemWidth + ItemWidth / 2 - half;
    }
    void didSelectItemAtIndexPath(CollectionView& c, IndexPath p) override
    {
        // Tapping any second brings it into the centre slot with animation.
        c.scrollToItemAtIndexPath(p, CollectionViewScrollPosition::CenteredHorizontally, true);
    }
};

class ListsViewController : public ViewController {
public:
    void viewDidLoad() override
    {
        auto root = view();
        root->setBackgroundColor(Color::white(0.04));
        Rect b = root->bounds();
        double width = b.width(), height = b.height();

        auto header = View::create(Rect(0, 0, width, 52));
        header->setAutoresizingMask(FlexibleWidth);
        header->setBackgroundColor(Panel);
        root->addSubview(header);
        auto back = Button::create(ButtonType::Custom, Rect(12, 8, 90, 36));
        back->setTitle("‹ Camera", ControlStateNormal);
        back->setTitleColor(Orange, ControlStateNormal);
        back->titleLabel().setFont(face("HelveticaNeueLTStd-MdCn", 17));
        back->setAccessibilityIdentifier("demo.back");
        // The button holds the controller weakly, so its closure does not keep the controller
        // alive; it does nothing when there is no navigation controller.
        std::weak_ptr<ViewController> weak = shared_from_this();
        back->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
            if (auto self = weak.lock(); self && self->navigationController())
                self->navigationController()->popViewControllerAnimated(true);
        });
        header->addSubview(back);
        auto title = label("LIBRARY AND SETTINGS", "HelveticaNeueLTStd-MdCn", 19, Color::whiteColor());
        title->setTextAlignment(TextAlignment::Center);
        title->setFrame(Rect(width / 2 - 200, 14, 400, 24));
        header->addSubview(title);

        // Captions sit at y 68, the lists start 22 below them, and the strip is placed 24 below
        // `bottom`, so it ends 8 above the screen edge, e.g. a height of 768 gives `bottom` 672
        // and a strip from 696 to 760.
        double top = 68, stripHeight = 64, bottom = height - stripHeight - 32;
        auto caption = [&](const char* text, double x) {
            auto c = label(text, "HelveticaNeueLTStd-MdCn", 13, Color::white(0.5));
            c->setFrame(Rect(x, top, 300, 16));
            root->addSubview(c);
        };
        caption("SETTINGS", 24);
        caption("CLIPS", 444);
        caption("DURATION", 24);
        // Moves the last caption added, DURATION, from the top row to just above the strip; this
        // relies on it being the last subview added so far.
        root->subviews().back()->setFrame(Rect(24, bottom + 4, 300, 16));

        // The height is `bottom − top − 30`, so the table ends 8 above `bottom`, clear of the
        // DURATION caption at `bottom + 4`.
        auto table = TableView::create(Rect(16, top + 22, 400, bottom - top - 30));
        table->setBackgroundColor(Panel);
        table->layer().setCornerRadius(8);
        table->setRowHeight(44);
        table->registerCell("row", [] { return TableViewCell::create(); });
        table->registerHeaderFooter("header", [] { return TableViewHeaderFooterView::create(); });
        table->setDataSource(m_settings);
        table->setTableDelegate(m_settings);
        table->setAccessibilityIdentifier("demo.list");
        root->addSubview(table);

        auto gridLayout = CollectionViewFlowLayout::create();
        gridLayout->minimumInteritemSpacing = 12;
        gridLayout->minimumLineSpacing = 12;
        gridLayout->sectionInset = { 12, 12, 12, 12 };
        // The grid fills the width to the right of the table, from x 432 to 16 short of the right
        // edge.
        auto grid = CollectionView::create(Rect(432, top + 22, width - 448, bottom - top - 30), gridLayout);
        grid->setBackgroundColor(Panel);
        grid->layer().setCornerRadius(8);
        grid->registerCell("clip", [] { return ClipCell::create(); });
        grid->setDataSource(m_clips);
        grid->setCollectionDelegate(m_clips);
        grid->setAccessibilityIdentifier("demo.grid");
        root->addSubview(grid);

        auto stripFrame = Rect(16, bottom + 24, width - 32, stripHeight);
        auto band = View::create(stripFrame);
        band->setBackgroundColor(Panel);
        band->layer().setCornerRadius(8);
        root->addSubview(band);
        // The slot is one item wide plus 5 on each side, centred on the strip. It is added before
        // the strip, so it lies beneath it.
        auto slot = View::create(Rect(stripFrame.midX() - DurationStrip::ItemWidth / 2 - 5, stripFrame.y(),
            DurationStrip::ItemWidth + 10, stripHeight));
        slot->setBackgroundColor(Orange.withAlpha(0.85));
        root->addSubview(slot);
        auto stripLayout = CollectionViewFlowLayout::create();
        stripLayout->scrollDirection = CollectionViewScrollDirection::Horizontal;
        stripLayout->itemSize = { DurationStrip::ItemWidth, stripHeight };
        stripLayout->minimumLineSpacing = 0;
        stripLayout->minimumInteritemSpacing = 0;
        auto strip = CollectionView::create(stripFrame, stripLayout);
        // Insets of half the width minus half an item on each side let item 0 and item 180 both
        // reach the centre slot.
        double side = stripFrame.width() / 2 - DurationStrip::ItemWidth / 2;
        strip->setContentInset({ 0, side, 0, side });
        strip->setShowsHorizontalScrollIndicator(false);
        strip->registerCell("second", [] {
            auto cell = CollectionViewCell::create();
            auto text = label("", "HelveticaNeueLTStd-LtCn", 17, Color::whiteColor());
            text->setTextAlignment(TextAlignment::Center);
            text->setFrame(Rect(0, 0, DurationStrip::ItemWidth, 64));
            text->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            cell->contentView().addSubview(text);
            return cell;
        });
        strip->setDataSource(m_durations);
        strip->setCollectionDelegate(m_durations);
        strip->setAccessibilityIdentifier("demo.strip");
        root->addSubview(strip);
        strip->layoutIfNeeded();
        // Item 12's middle is at 12 × 48 + 24 = 600, so subtracting half the strip width puts
        // second 12 in the slot; this is the same formula the snapping uses.
        strip->setContentOffset(
            { 12 * DurationStrip::ItemWidth + DurationStrip::ItemWidth / 2 - stripFrame.width() / 2, 0 });
        strip->selectItemAtIndexPath(IndexPath::forItem(12, 0), false, CollectionViewScrollPosition::None);
        // Starts with clip 3 marked by its orange border, without scrolling the grid.
        grid->selectItemAtIndexPath(IndexPath::forItem(2, 0), false, CollectionViewScrollPosition::None);
    }

private:
    // The controller keeps the three data sources for its lifetime.
    std::shared_ptr<SettingsList> m_settings = std::make_shared<SettingsList>();
    std::shared_ptr<ClipGrid> m_clips = std::make_shared<ClipGrid>();
    std::shared_ptr<DurationStrip> m_durations = std::make_shared<DurationStrip>();
};

} // namespace

std::shared_ptr<ViewController> ToolkitDemoLists::makeController()
{
    return std::shared_ptr<ViewController>(new ListsViewController());
}
