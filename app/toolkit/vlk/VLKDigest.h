#pragma once
// Published digests of data and of ASCII text as lower-case hexadecimal, and
// a quick test for image data.  The resource cache names its files with the
// SHA-224 digest of the URL text.  Empty input gives no digest.
//
// Threading: any thread; stateless.

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

class VLKDigest {
public:
    // 32 hexadecimal characters.
    static std::optional<std::string> MD5(const Data& data);
    // SHA-224: 56 hexadecimal characters.
    static std::optional<std::string> SHA2(const Data& data);
    // Digests of the text's bytes; text that is empty or not pure ASCII gives nothing.
    static std::optional<std::string> MD5(std::string_view text);
    static std::optional<std::string> SHA2(std::string_view text);

    // YES when the first byte announces JPEG, PNG, GIF or TIFF.
    static bool isImageData(const Data& data);
};
