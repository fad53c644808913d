#include "app/toolkit/vlk/VLKFont.h"

#include "app/toolkit/vlk/VLKInternalError.h"
#include "platform/ui/TextLayout.h"

#include <sys/stat.h>

std::optional<Error> VLKFont::loadFontFromURL(const std::optional<std::string>& path)
{
    if (!path || path->empty()) {
        VLKPreconditionError("url", "+[UIFont(VLKAdditions) loadFontFromURL:]");
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        VLKPreconditionError("fontData", "+[UIFont(VLKAdditions) loadFontFromURL:]");
        return std::nullopt;
    }
    auto registered = TextLayout::registerFontFile(*path);
    if (registered.isError()) {
        // Data that is not a font is quietly left alone, as before; any other failure is reported.
        if (registered.error().code == 1)
            return std::nullopt;
        return registered.error();
    }
    return std::nullopt;
}
