/*
 * Hashes the bytes with OpenSSL's one-call SHA-256 and writes each of the 32 digest bytes as two
 * lower-case hex digits.
 */
#include "tests/support/Digest.h"

#include <openssl/evp.h>

#include <cstdio>

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        // %02x keeps a leading zero, so a byte 0x0a gives "0a".
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}
