#pragma once
// Font registration of the in-house library.  Main thread.

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

class VLKFont {
public:
    // Registers the font file at `path` for the process.  No path or no data
    // at it reports the broken precondition and does nothing; data that is
    // not a font does nothing; a registration that fails gives its Error
    // (never an exception).
    static std::optional<Error> loadFontFromURL(const std::optional<std::string>& path);
};
