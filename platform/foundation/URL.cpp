/*
 * Parses absolute URL text into scheme, host and decoded path, and builds file URLs from
 * filesystem paths by percent-encoding them. fromString refuses rather than repairs: empty or
 * over-64 KiB text, white space or control bytes, a bad scheme, a bad or NUL escape, a file URL
 * with a foreign host or empty path, or another URL whose authority has no host all give nullopt.
 * fileURLWithPath escapes every byte outside the path-safe set, including '%', '?' and '#', so
 * none of them is read back as an escape, a query or a fragment.
 */
#include "platform/foundation/URL.h"

#include <cctype>
#include <filesystem>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two hex digits after it; "%4" at the end or "%zz" makes the whole text
        // invalid instead of being kept literally.
        int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" gives 2*16 + 15 = 47, which is '/'.
        char decoded = static_cast<char>(high * 16 + low);
        // A decoded NUL would cut the path short wherever it is handed on.
        if (decoded == '\0')
            return std::nullopt;
        out += decoded;
        // Skips the two digits just consumed; the loop's ++i then moves past them.
        i += 2;
    }
    return out;
}

bool isUnreservedInPath(unsigned char c)
{
    return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '$'
        || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '='
        || c == ':' || c == '@';
}

} // namespace

std::optional<URL> URL::fromString(std::string_view text)
{
    if (text.empty() || text.size() > 64 * 1024)
        return std::nullopt;
    // Each byte up to 0x20 (space and controls) and DEL is refused, so accepted text holds no
    // white space at all.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;
    size_t colon = text.find(':');
    // The scheme must start with a letter: ":x" and "1http:x" fail, and text with no ':' is taken
    // as relative and fails.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    URL url;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        // The scheme is stored lower-case, so "HTTP:" and "http:" give the same scheme(), while
        // absoluteString and operator== keep the text as given.
        url.m_scheme += static_cast<char>(std::tolower(c));
    }
    std::string_view rest = text.substr(colon + 1);
    // The query and fragment are not part of the path.
    std::string_view beforeQuery = rest.substr(0, rest.find_first_of("?#"));
    std::string_view pathPart = beforeQuery;
    if (beforeQuery.starts_with("//")) {
        std::string_view authority = beforeQuery.substr(2);
        size_t slash = authority.find('/');
        std::string_view hostPort = authority.substr(0, slash);
        pathPart = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
        // Userinfo up to the last '@' is dropped, so "//user@host" and "//a@b@host" both give host
        // "host".
        if (size_t at = hostPort.rfind('@'); at != std::string_view::npos)
            hostPort = hostPort.substr(at + 1);
        // A bracketed IPv6 host keeps what lies inside the brackets, and an unclosed '[' fails;
        // otherwise anything from the first ':' (the port) is cut off.
        if (hostPort.starts_with('[')) {
            size_t close = hostPort.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            url.m_host = std::string(hostPort.substr(1, close - 1));
        } else {
            url.m_host = std::string(hostPort.substr(0, hostPort.find(':')));
        }
        if (url.isFileURL() && !url.m_host.empty() && url.m_host != "localhost")
            return std::nullopt;
        if (url.isFileURL())
            url.m_host.clear();
        if (!url.isFileURL() && url.m_host.empty())
            return std::nullopt;
    } else if (url.isFileURL()) {
        // With no authority, a file URL still needs an absolute path: "file:/tmp" passes and
        // "file:tmp" fails.
        if (!beforeQuery.starts_with('/'))
            return std::nullopt;
    }
    auto decoded = percentDecode(pathPart);
    if (!decoded)
        return std::nullopt;
    if (url.isFileURL() && decoded->empty())
        return std::nullopt;
    url.m_path = std::move(*decoded);
    url.m_text = std::string(text);
    return url;
}

URL URL::fileURLWithPath(const std::string& path)
{
    std::string absolute = path;
    // A relative or empty path is resolved against the current folder; if that fails, a '/' is
    // prefixed so the path still starts with '/'.
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        absolute = std::filesystem::absolute(path.empty() ? "." : path, ec).string();
        if (ec || absolute.empty())
            absolute = "/" + path;
    }
    static const char* hex = "0123456789ABCDEF";
    std::string text = "file://";
    for (unsigned char c : absolute) {
        if (isUnreservedInPath(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            // Each escaped byte becomes two upper-case hex digits, e.g. a space (0x20) becomes
            // %20.
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    URL url;
    url.m_text = std::move(text);
    url.m_scheme = "file";
    url.m_path = std::move(absolute);
    return url;
}
