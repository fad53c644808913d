/*
 * Lays out and draws the plain row. The image view is made on first use inside the content view.
 * Layout narrows the content view by the accessory width and places the image square and then the
 * text label. Drawing fills the selection colour, a bottom separator and the accessory mark. Each
 * setter only marks layout or display as needed, so changes show on the next pass.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
constexpr double AccessoryWidth = 38;
constexpr double Margin = 15;
} // namespace

std::shared_ptr<TableViewCell> TableViewCell::create(std::string reuseIdentifier)
{
    return std::shared_ptr<TableViewCell>(new TableViewCell(std::move(reuseIdentifier)));
}

TableViewCell::TableViewCell(std::string reuseIdentifier, const Rect& frame)
    : ReusableContentView(std::move(reuseIdentifier), frame)
{
}

ImageView& TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = ImageView::create();
        m_imageView->setContentMode(ContentMode::ScaleAspectFit);
        contentView().addSubview(m_imageView);
        setNeedsLayout();
    }
    return *m_imageView;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t)
{
    m_accessoryType = t;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s)
{
    m_selectionStyle = s;
    setNeedsDisplay();
}

void TableViewCell::setSeparatorColor(Color c)
{
    m_separatorColor = c;
    setNeedsDisplay();
}

// The animated flag is ignored. The early return skips a redraw when nothing changes.
void TableViewCell::setSelected(bool selected, bool)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    // Only a label already made is restyled, so highlighting never creates one.
    if (Label* label = textLabelIfMade())
        label->setHighlighted(highlighted);
    setNeedsDisplay();
}

void TableViewCell::prepareForReuse()
{
    // Clears the previous row's selection and highlight before the table hands the cell out again.
    setSelected(false);
    setHighlighted(false);
}

void TableViewCell::layoutSubviews()
{
    View::layoutSubviews();
    Rect b = bounds();
    double accessory = m_accessoryType == TableViewCellAccessoryType::None ? 0 : AccessoryWidth;
    // Under constraints the content view's frame is left to them.
    if (contentView().translatesAutoresizingMaskIntoConstraints())
        contentView().setFrame(Rect(0, 0, std::max(0.0, b.width() - accessory), b.height()));
    double x = Margin;
    if (m_imageView && m_imageView->image()) {
        // The image is a square inset 6 from the top and bottom. In a 44-high row it is 32×32 at x
        // 15, and the text starts at 15 + 32 + 10 = 57.
        double side = std::max(0.0, b.height() - 12);
        m_imageView->setFrame(Rect(x, 6, side, side));
        x += side + 10;
    }
    if (Label* label = textLabelIfMade())
        label->setFrame(Rect(x, 0, std::max(0.0, contentView().bounds().width() - x - Margin), b.height()));
}

void TableViewCell::drawRect(GraphicsContext& g, const Rect&)
{
    Rect b = bounds();
    if ((m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None) {
        g.setFillColor(m_selectionColor);
        g.fillRect(b);
    }
    // A clear colour draws no separator. Otherwise a 0.5-high line is drawn along the bottom,
    // inset by the margin on the left.
    if (!m_separatorColor.isClear()) {
        g.setFillColor(m_separatorColor);
        g.fillRect(Rect(Margin, b.maxY() - 0.5, b.width() - Margin, 0.5));
    }
    if (m_accessoryType == TableViewCellAccessoryType::None)
        return;
    // The mark is centred in the accessory strip, at x 301 for a 320-wide cell.
    Point c { b.maxX() - AccessoryWidth / 2, b.midY() };
    BezierPath mark;
    if (m_accessoryType == TableViewCellAccessoryType::Checkmark) {
        mark.moveTo({ c.x - 7, c.y });
        mark.lineTo({ c.x - 2, c.y + 5 });
        mark.lineTo({ c.x + 7, c.y - 6 });
    } else {
        mark.moveTo({ c.x - 3, c.y - 6 });
        mark.lineTo({ c.x + 3, c.y });
        mark.lineTo({ c.x - 3, c.y + 6 });
    }
    g.setStrokeColor(tintColor().value_or(Color::whiteColor()));
    g.setLineWidth(2);
    g.setLineCap(LineCap::Round);
    g.setLineJoin(LineJoin::Round);
    g.strokePath(mark);
}
