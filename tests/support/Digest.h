#pragma once
// The SHA-256 digest tests compare with what the app writes or checks (the
// resource manifests), computed with OpenSSL as the app does, never by running
// a program.

#include <string>
#include <string_view>

// Lower-case hexadecimal, 64 characters.
std::string sha256Hex(std::string_view bytes);
