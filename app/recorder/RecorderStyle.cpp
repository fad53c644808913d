/*
 * Makes the recorder's fonts and labels: a missing face becomes the system font at the requested
 * size, and every label ignores touches.
 */
#include "app/recorder/RecorderStyle.h"

namespace RecorderStyle {

Font font(std::optional<Font> face, double size)
{
    return face.value_or(Font::systemFont(size));
}

std::shared_ptr<Label> makeLabel(std::optional<Font> face, double size, const Color& color, TextAlignment alignment)
{
    auto label = Label::create();
    label->setFont(font(std::move(face), size));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setUserInteractionEnabled(false);
    return label;
}

} // namespace RecorderStyle
