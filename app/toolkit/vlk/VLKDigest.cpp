/*
 * Produces lower-case hex digests, MD5 or SHA-224, through OpenSSL's one-shot EVP_Digest, for byte
 * data or for text that is pure ASCII. It also classifies data as an image by its first byte.
 * Empty input, non-ASCII text or a digest call that fails all give nothing.
 */
#include "app/toolkit/vlk/VLKDigest.h"

#include <openssl/evp.h>

namespace {

std::optional<std::string> digest(const EVP_MD* md, const unsigned char* bytes, size_t length)
{
    // Empty input returns nothing rather than the digest of zero bytes.
    if (length == 0)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_Digest(bytes, length, out, &outLength, md, nullptr) != 1)
        return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(outLength * 2);
    // Each byte becomes two characters, high nibble first; for example 0x3A becomes "3a". This
    // doubles the length, so SHA-224's 28 bytes become 56 characters.
    for (unsigned int i = 0; i < outLength; ++i) {
        text.push_back(hex[out[i] >> 4]);
        text.push_back(hex[out[i] & 0xF]);
    }
    return text;
}

bool isASCII(std::string_view text)
{
    for (unsigned char c : text) {
        // Any byte above 0x7F, such as part of a UTF-8 multi-byte character, makes the text
        // overloads refuse the input.
        if (c > 0x7F)
            return false;
    }
    return true;
}

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

}

std::optional<std::string> VLKDigest::MD5(const Data& data)
{
    return digest(EVP_md5(), data.data(), data.size());
}

std::optional<std::string> VLKDigest::SHA2(const Data& data)
{
    return digest(EVP_sha224(), data.data(), data.size());
}

std::optional<std::string> VLKDigest::MD5(std::string_view text)
{
    if (!isASCII(text))
        return std::nullopt;
    return digest(EVP_md5(), bytesOf(text), text.size());
}

std::optional<std::string> VLKDigest::SHA2(std::string_view text)
{
    if (!isASCII(text))
        return std::nullopt;
    return digest(EVP_sha224(), bytesOf(text), text.size());
}

bool VLKDigest::isImageData(const Data& data)
{
    if (data.empty())
        return false;
    // Only the first byte is compared, so any data that begins with one of these values counts as
    // an image.
    switch (data.front()) {
    case 0xFF: // JPEG
    case 0x89: // PNG
    case 0x47: // GIF
    case 0x49: // TIFF, little-endian
    case 0x4D: // TIFF, big-endian
        return true;
    default:
        return false;
    }
}
