#pragma once
// TableViewCell: one row of a table.  Its content view holds what the row
// shows (and may carry recognisers of its own); the plain cell shows a text,
// an optional image and a checkmark or disclosure accessory.  A cell made
// for a reuse identifier is recycled by its table: `prepareForReuse` runs
// before it is handed out again.  Selection and highlighting are set by the
// table; subclasses override the setters to restyle.
//
// Ownership: the table owns the cells it shows and those waiting for reuse.
// Threading: main thread only.

#include "platform/ui/ReusableContentView.h"

class ImageView;

enum class TableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };
enum class TableViewCellSelectionStyle { None, Default };

class TableViewCell : public ReusableContentView {
public:
    static std::shared_ptr<TableViewCell> create(std::string reuseIdentifier = {});

    // Made on first use, like the text label.
    ImageView& imageView();

    TableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessoryType t);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    Color selectionColor() const { return m_selectionColor; }
    void setSelectionColor(Color c) { m_selectionColor = c; }
    Color separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(Color c);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "TableViewCell"; }

protected:
    explicit TableViewCell(std::string reuseIdentifier, const Rect& frame = Rect(0, 0, 320, 44));

private:
    std::shared_ptr<ImageView> m_imageView;
    TableViewCellAccessoryType m_accessoryType = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    Color m_selectionColor = Color::white(0.5, 0.35);
    Color m_separatorColor = Color::clearColor();
    bool m_selected = false;
    bool m_highlighted = false;
};
