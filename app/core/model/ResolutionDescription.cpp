/*
 * Stores the width and height and works out width over height once, giving 0 when the height is
 * zero.
 */
#include "app/core/model/ResolutionDescription.h"

ResolutionDescription::ResolutionDescription(long width, long height)
    : m_width(width)
    , m_height(height)
    , m_aspectRatio(height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f)
{
}
