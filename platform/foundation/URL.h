#pragma once
// URL: an absolute URL as text, with the parts the app asks for (scheme,
// host, path).  Made only from absolute text: relative or malformed text
// (no scheme, white space, control characters, a bad escape) gives nothing,
// so a URL in hand is always one a handler can be given as a single argument.
// A plain value: copy it freely across threads.

#include <optional>
#include <string>
#include <string_view>

class URL {
public:
    static std::optional<URL> fromString(std::string_view text);
    // A file URL for an absolute path (a relative path is taken from the current folder).
    static URL fileURLWithPath(const std::string& path);

    const std::string& absoluteString() const { return m_text; }
    // Lower-case scheme without the colon: "http", "file", "mailto".
    const std::string& scheme() const { return m_scheme; }
    // The host of a URL with an authority ("//host"), else empty.
    const std::string& host() const { return m_host; }
    // The path with escapes decoded; for URLs without an authority, what follows the scheme.
    const std::string& path() const { return m_path; }
    bool isFileURL() const { return m_scheme == "file"; }

    bool operator==(const URL& other) const { return m_text == other.m_text; }

private:
    URL() = default;
    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    std::string m_path;
};
