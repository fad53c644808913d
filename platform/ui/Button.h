#pragma once
// Button: a control with a title (plain or attributed), an image and a
// background image per state, laid out with content, title and image insets.
// Values not set for a state fall back to the normal state's.  A system
// button draws its title in the tint colour and dims while highlighted.
// Threading: main thread only.

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"

class ImageView;
class Label;

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, const Rect& frame = {});

    ButtonType buttonType() const { return m_type; }
    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const { return m_titles.get(state); }
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const { return m_attributedTitles.get(state); }
    void setTitleColor(std::optional<Color> color, unsigned state);
    Color titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state);
    std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::shared_ptr<const Image> currentImage() const { return imageForState(state()); }
    Label& titleLabel() const { return *m_titleLabel; }
    ImageView& imageView() const { return *m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(EdgeInsets i);
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(EdgeInsets i);
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(EdgeInsets i);
    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool a) { m_adjustsImageWhenHighlighted = a; }

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "Button"; }

protected:
    Button(ButtonType type, const Rect& frame);
    // Adds the image view and title label; a subclass's factory calls it once
    // the button is owned by a shared pointer.
    void installContentViews();
    void stateDidChange() override;

private:
    void updateContent();
    ButtonType m_type;
    StateValues<std::string> m_titles;
    StateValues<AttributedString> m_attributedTitles;
    StateValues<Color> m_titleColors;
    StateValues<std::shared_ptr<const Image>> m_images;
    StateValues<std::shared_ptr<const Image>> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    bool m_adjustsImageWhenHighlighted = true;
};
