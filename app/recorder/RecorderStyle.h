#pragma once
// RecorderStyle: the labels of the recorder screen, made one way.  A face the
// fonts configuration lacks falls back to the system face at the same size.
//
// Threading: main thread only.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <memory>
#include <optional>

namespace RecorderStyle {

Font font(std::optional<Font> face, double size);
// A label that takes no touches.
std::shared_ptr<Label> makeLabel(std::optional<Font> face, double size, const Color& color, TextAlignment alignment);

} // namespace RecorderStyle
