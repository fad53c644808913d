/*
 * Renders a format description as multi-line text: the object's address, the frame-rate range,
 * each codec's maximum and per-frame bit rates, then the codec and colour-space lists as numbers.
 */
#include "app/core/model/NativeResolutionFormatDexcription.h"

#include "platform/foundation/StringFormat.h"

namespace {

// Writes each enum as its integer, comma-separated in parentheses; for example, values 1 and 3
// give "(1, 3)", and an empty list gives "()".
template <typename Enum> std::string listText(const std::vector<Enum>& values)
{
    std::string text = "(";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + std::to_string(static_cast<long>(values[i]));
    return text + ")";
}

}

std::string NativeResolutionFormatDexcription::description() const
{
    // %0.0f prints whole numbers, so fractional frame rates appear rounded, and the Base bit rates
    // are not printed.
    return ::format("<%p> \nbaseFrameRate : %0.0f \nmaxFrameRate : %0.0f \nvideoH264BitRateMax : %0.0f "
                    "\nvideoH264BitRatePerFrame : %0.0f \nvideoHEVC4BitRateMax : %0.0f "
                    "\nvideoHEVCBitRatePerFrame : %0.0f \nvideoProResBitRateMax : %0.0f "
                    "\nvideoProResBitRatePerFrame : %0.0f \navailableCodecs : %s "
                    "\navailableColorSpaces : %s",
        static_cast<const void*>(this), static_cast<double>(baseFrameRate), static_cast<double>(maxFrameRate),
        videoH264BitRateMax, videoH264BitRatePerFrame, videoHEVCBitRateMax, videoHEVCBitRatePerFrame,
        videoProResBitRateMax, videoProResBitRatePerFrame, listText(availableCodecs).c_str(),
        listText(availableColorSpaces).c_str());
}
