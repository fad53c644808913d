#pragma once
// TextLayout: measures and draws attributed text with Pango, under one text
// lock (Pango's font machinery is not thread-safe).  Fonts resolve through the
// fontconfig file in resources/fonts.
//
// Threading: safe from any thread.

#include "platform/foundation/Error.h"
#include "platform/ui/AttributedString.h"
#include "platform/foundation/Geometry.h"

class GraphicsContext;

class TextLayout {
public:
    struct Options {
        Font font = Font::systemFont(17);
        Color color = Color::blackColor();
        TextAlignment alignment = TextAlignment::Natural;
        LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
        int numberOfLines = 1; // 0: as many as needed
        double width = 0; // 0: unbounded
        std::optional<Shadow> shadow;
    };

    static Size measure(const AttributedString& text, const Options& options);
    // Draws into `rect`, vertically centred as a label does.
    static void draw(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Options& options);

    // Makes sure fontconfig has read the app's fonts file (done on first use).
    static void loadFontConfiguration();
    // Adds a font file to the faces text can use (for the life of the process).
    // Fails with an Error when the file is not a font fontconfig can read.
    static ErrorOr<void> registerFontFile(const std::string& path);
};
