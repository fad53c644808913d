#pragma once
// Font: a named face at a point size.  Face names are the ones the interface
// asks for; the fonts configuration in resources/fonts maps them onto the
// installed free family.  Drawing with a face that is not installed falls back
// to the default sans face; `withName` answers nothing for such a face so that
// callers can keep their default, as the platform does.
//
// Threading: plain value.  Resolving faces takes the text lock, so it is safe
// from any thread.

#include <optional>
#include <string>

struct Font {
    std::string name;
    double pointSize = 17;

    // The named face when fontconfig knows it (mapped or installed), else nothing.
    static std::optional<Font> withName(const std::string& name, double size);
    static Font systemFont(double size) { return { "System", size }; }
    static Font boldSystemFont(double size) { return { "System-Bold", size }; }

    Font withSize(double size) const { return { name, size }; }
    // The family fontconfig draws this face with.
    std::string resolvedFamily() const;
    // Height of one line of text in points.
    double lineHeight() const;

    bool operator==(const Font&) const = default;
};
