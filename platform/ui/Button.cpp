/*
 * A Button composes a title Label and an ImageView as subviews and keeps its per-state values in
 * StateValues tables looked up by the control's state bitmask. Every setter and every state change
 * runs updateContent, which pushes the current state's title, colour, image and dimming into the
 * subviews and then asks for layout. layoutSubviews centres the image and title together inside
 * the content insets, and drawRect paints the background image or falls back to View's drawing.
 */
#include "platform/ui/Button.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

std::shared_ptr<Button> Button::create(ButtonType type, const Rect& frame)
{
    auto b = std::shared_ptr<Button>(new Button(type, frame));
    b->installContentViews();
    return b;
}

void Button::installContentViews()
{
    addSubview(m_imageView);
    addSubview(m_titleLabel);
}

Button::Button(ButtonType type, const Rect& frame)
    : Control(frame)
    , m_type(type)
    , m_titleLabel(Label::create())
    , m_imageView(ImageView::create())
{
    // System buttons use a 15-point font and custom buttons an 18-point one.
    m_titleLabel->setFont(Font::systemFont(type == ButtonType::System ? 15 : 18));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_imageView->setContentMode(ContentMode::Center);
}

void Button::stateDidChange()
{
    updateContent();
    setNeedsDisplay();
}

void Button::setTitle(std::optional<std::string> title, unsigned s)
{
    m_titles.set(s, std::move(title));
    updateContent();
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned s)
{
    m_attributedTitles.set(s, std::move(title));
    updateContent();
}

void Button::setTitleColor(std::optional<Color> color, unsigned s)
{
    m_titleColors.set(s, color);
    updateContent();
}

Color Button::titleColorForState(unsigned s) const
{
    // When no colour is set, a system button uses its tint, or translucent grey while disabled,
    // and a custom button uses white.
    if (auto c = m_titleColors.get(s))
        return *c;
    if (m_type == ButtonType::System)
        return (s & ControlStateDisabled) ? Color::white(0.5, 0.6) : *tintColor();
    return Color::whiteColor();
}

void Button::setImage(std::shared_ptr<const Image> image, unsigned s)
{
    // A null image is stored as no value rather than an empty pointer.
    m_images.set(s, image ? std::optional(image) : std::nullopt);
    updateContent();
}

std::shared_ptr<const Image> Button::imageForState(unsigned s) const
{
    auto v = m_images.get(s);
    return v ? *v : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned s)
{
    m_backgroundImages.set(s, image ? std::optional(image) : std::nullopt);
    // Background images are only drawn, not shown in a subview, so a redraw is enough here.
    setNeedsDisplay();
}

std::shared_ptr<const Image> Button::backgroundImageForState(unsigned s) const
{
    auto v = m_backgroundImages.get(s);
    return v ? *v : nullptr;
}

void Button::setContentEdgeInsets(EdgeInsets i)
{
    m_contentInsets = i;
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}
void Button::setTitleEdgeInsets(EdgeInsets i)
{
    m_titleInsets = i;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(EdgeInsets i)
{
    m_imageInsets = i;
    setNeedsLayout();
}

void Button::updateContent()
{
    unsigned s = state();
    // An attributed title for the state takes precedence over the plain one.
    if (auto a = m_attributedTitles.get(s))
        m_titleLabel->setAttributedText(*a);
    else
        m_titleLabel->setText(m_titles.get(s).value_or(""));
    m_titleLabel->setTextColor(titleColorForState(s));
    m_imageView->setImage(imageForState(s));
    double dim = 1;
    // A highlighted system button dims both title and image to 0.2. A highlighted custom button
    // dims only its image, to 0.6, and only when no image was set exactly for that state.
    if (m_type == ButtonType::System && (s & ControlStateHighlighted))
        dim = 0.2;
    else if (m_adjustsImageWhenHighlighted && (s & ControlStateHighlighted) && !m_images.exact(s))
        dim = 0.6;
    // Alpha changes are made without animation, so state changes show at once.
    View::performWithoutAnimation([&] {
        m_titleLabel->setAlpha(m_type == ButtonType::System ? dim : 1);
        m_imageView->setAlpha(dim);
    });
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

Size Button::intrinsicContentSize() const
{
    Size t = m_titleLabel->text().empty() ? Size {} : m_titleLabel->intrinsicContentSize();
    Size i = m_imageView->image() ? m_imageView->image()->size() : Size {};
    // Example: a 60×20 title, a 24×24 image and insets of 8 on each side give 100×40; a larger
    // background image for the current state then raises either side to its size.
    double w = t.width + i.width + m_contentInsets.left + m_contentInsets.right;
    double h = std::max(t.height, i.height) + m_contentInsets.top + m_contentInsets.bottom;
    if (auto bg = backgroundImageForState(state())) {
        w = std::max(w, bg->size().width);
        h = std::max(h, bg->size().height);
    }
    return { w, h };
}

void Button::layoutSubviews()
{
    Control::layoutSubviews();
    Rect content = bounds().inset(m_contentInsets);
    // When the insets are larger than the bounds, the content area becomes a zero-size rect at the
    // centre.
    if (content.isNull())
        content = Rect(bounds().center(), Size {});
    Size t = m_titleLabel->text().empty() ? Size {} : m_titleLabel->intrinsicContentSize();
    Size i = m_imageView->image() ? m_imageView->image()->size() : Size {};
    // The title is narrowed to the room left beside the image, but never below zero.
    t.width = std::min(t.width, std::max(0.0, content.width() - i.width));
    // Image and title side by side, centred together.
    double total = t.width + i.width;
    double x = content.midX() - total / 2;
    Rect imageRect(x, content.midY() - i.height / 2, i.width, i.height);
    // The image is centred vertically, while the title frame takes the full content height.
    Rect titleRect(x + i.width, content.minY(), t.width, content.height());
    imageRect = imageRect.inset(m_imageInsets);
    titleRect = titleRect.inset(m_titleInsets);
    View::performWithoutAnimation([&] {
        // A frame that the insets made null becomes an empty Rect.
        m_imageView->setFrame(imageRect.isNull() ? Rect() : imageRect);
        m_titleLabel->setFrame(titleRect.isNull() ? Rect() : titleRect);
    });
}

void Button::drawRect(GraphicsContext& g, const Rect&)
{
    auto bg = backgroundImageForState(state());
    if (!bg) {
        // Without a background image for the state, View's default drawing is used.
        View::drawRect(g, bounds());
        return;
    }
    g.drawImage(*bg, bounds());
}
