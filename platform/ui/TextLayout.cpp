/*
 * Measures and draws attributed text with Pango over Cairo, with fontconfig doing font lookup.
 * Every entry point takes one recursive mutex and calls ensureLoaded, which on first use builds
 * the shared fontconfig configuration, font map and Pango context. makeLayout turns an
 * AttributedString and Options into a PangoLayout carrying per-run attributes, wrapping and
 * alignment. measure reads that layout's logical extents, while draw centres it vertically in a
 * rect and paints an optional shadow and then the text. Font lookups and registerFontFile query or
 * extend the same configuration.
 */
#include "platform/ui/TextLayout.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <mutex>
#include <strings.h>

namespace {

// Guards the globals below and every Pango and fontconfig call here; being recursive, a holder may
// call another locking function.
std::recursive_mutex s_textMutex;
// Created once by ensureLoaded and kept for the life of the process; nothing here frees them.
FcConfig* s_config = nullptr;
PangoFontMap* s_fontMap = nullptr;
PangoContext* s_context = nullptr;

void ensureLoaded()
{
    // s_context is set last, so once it exists every global is ready. Callers must hold
    // s_textMutex.
    if (s_context)
        return;
    FcInit();
    s_config = FcInitLoadConfigAndFonts();
    std::string file = Image::resourceDirectory() + "/fonts/fonts.conf";
    // The app's fonts.conf is parsed on top of the default configuration; its result is not
    // checked, and the FcFalse complain flag keeps a missing file quiet.
    FcConfigParseAndLoad(s_config, reinterpret_cast<const FcChar8*>(file.c_str()), FcFalse);
    FcConfigBuildFonts(s_config);
    // A FreeType-backed Cairo font map pointed at this configuration, so lookups see the app's
    // fonts.
    s_fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(s_fontMap), s_config);
    // Points are user-space units: 72 dpi keeps a 17 pt font 17 units high.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(s_fontMap), 72);
    s_context = pango_font_map_create_context(s_fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics make a layout the same size at every screen scale.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(s_context, options);
    cairo_font_options_destroy(options);
}

PangoFontDescription* describe(const Font& font)
{
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.name.c_str());
    // Absolute size at 72 dpi is points; sizes below 0.5 are raised to 0.5, so a zero size still
    // yields a font.
    pango_font_description_set_absolute_size(d, std::max(0.5, font.pointSize) * PANGO_SCALE);
    return d;
}

// Pango ranges are half-open byte indices into the UTF-8 text: start 3, length 2 covers bytes 3
// and 4.
PangoAttribute* ranged(PangoAttribute* a, std::size_t start, std::size_t length)
{
    a->start_index = guint(start);
    a->end_index = guint(start + length);
    return a;
}

// Maps a 0..1 component to Pango's 16-bit channel, clamped and rounded: 0.5 gives 32768.
std::uint16_t channel(double v) { return std::uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Builds a layout of plain text: attributes come only from the runs.
PangoLayout* makeLayout(const AttributedString& text, const TextLayout::Options& options, bool withColors)
{
    // The caller owns the returned layout and must g_object_unref it.
    PangoLayout* layout = pango_layout_new(s_context);
    pango_layout_set_text(layout, text.text.c_str(), int(text.text.size()));
    PangoFontDescription* base = describe(options.font);
    // Pango copies the description, so it can be freed at once.
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    PangoAttrList* list = pango_attr_list_new();
    // pango_attr_list_change replaces overlapping attributes of the same type instead of stacking
    // them, so where runs overlap the later run wins.
    for (auto& run : text.runs) {
        const TextAttributes& a = run.attributes;
        if (a.font) {
            PangoFontDescription* d = describe(*a.font);
            pango_attr_list_change(list, ranged(pango_attr_font_desc_new(d), run.start, run.length));
            pango_font_description_free(d);
        }
        // Colours are left out when measuring; draw passes true.
        if (a.foregroundColor && withColors) {
            auto& c = *a.foregroundColor;
            pango_attr_list_change(list,
                ranged(pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)), run.start, run.length));
            // Alpha is kept at least 1, so a fully transparent run colour becomes the smallest
            // non-zero alpha.
            pango_attr_list_change(list, ranged(pango_attr_foreground_alpha_new(std::max<std::uint16_t>(1, channel(c.alpha))),
                                             run.start, run.length));
        }
        if (a.underline)
            pango_attr_list_change(list, ranged(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run.start, run.length));
        if (a.kern)
            pango_attr_list_change(list, ranged(pango_attr_letter_spacing_new(int(*a.kern * PANGO_SCALE)), run.start, run.length));
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);

    // Without a positive width nothing wraps or elides, and text breaks only at its own newlines.
    if (options.width > 0) {
        pango_layout_set_width(layout, int(options.width * PANGO_SCALE));
        switch (options.lineBreakMode) {
        case LineBreakMode::CharWrap: pango_layout_set_wrap(layout, PANGO_WRAP_CHAR); break;
        case LineBreakMode::TruncateHead: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START); break;
        case LineBreakMode::TruncateMiddle: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE); break;
        case LineBreakMode::TruncateTail: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END); break;
        default: pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR); break;
        }
        // A single clipped line gets no width limit, so it neither wraps nor elides.
        if (options.numberOfLines == 1 && options.lineBreakMode == LineBreakMode::Clip)
            pango_layout_set_width(layout, -1);
        // A negative height counts lines, so -3 allows three; 0 lines means unlimited,
        // approximated by 1000.
        if (options.numberOfLines > 0)
            pango_layout_set_height(layout, -options.numberOfLines);
        else
            pango_layout_set_height(layout, -1000);
    }
    // Single-paragraph mode keeps newlines from starting new lines, so a one-line elided text
    // stays on one line.
    if (options.numberOfLines == 1 && options.lineBreakMode != LineBreakMode::Clip && options.width > 0)
        pango_layout_set_single_paragraph_mode(layout, true);
    switch (options.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified:
        pango_layout_set_justify(layout, true);
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    // Natural and Left both draw left-aligned.
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    return layout;
}

} // namespace

void TextLayout::loadFontConfiguration()
{
    std::lock_guard lock(s_textMutex);
    ensureLoaded();
}

Size TextLayout::measure(const AttributedString& text, const Options& options)
{
    std::lock_guard lock(s_textMutex);
    ensureLoaded();
    // Empty text measures 0×0 without building a layout.
    if (text.text.empty())
        return { 0, 0 };
    PangoLayout* layout = makeLayout(text, options, false);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Logical extents are in Pango units; dividing by PANGO_SCALE gives points, rounded up, so
    // 20.3 reports 21.
    return { std::ceil(logical.width / double(PANGO_SCALE)), std::ceil(logical.height / double(PANGO_SCALE)) };
}

void TextLayout::draw(GraphicsContext& context, const AttributedString& text, const Rect& rect, const Options& options)
{
    std::lock_guard lock(s_textMutex);
    ensureLoaded();
    if (text.text.empty() || rect.isEmpty())
        return;
    Options o = options;
    // The layout width is always the rect's, so draw wraps or elides to the rect even when
    // options.width is 0.
    o.width = rect.width();
    PangoLayout* layout = makeLayout(text, o, true);
    cairo_t* cr = context.cairo();
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double h = logical.height / double(PANGO_SCALE);
    // A 20-high layout in a 30-high rect starts 5 below the rect's top; a taller layout starts
    // above it.
    double y = rect.y() + (rect.height() - h) / 2;

    std::optional<Shadow> shadow = options.shadow;
    // A shadow on any run overrides the options' shadow and applies to the whole text; the last
    // run that has one wins.
    for (auto& run : text.runs)
        if (run.attributes.shadow)
            shadow = run.attributes.shadow;

    cairo_save(cr);
    // Brings the shared context in line with this Cairo context's transform and options, then has
    // the layout shaped again.
    pango_cairo_update_context(cr, s_context);
    pango_layout_context_changed(layout);
    if (shadow && shadow->color.alpha > 0) {
        cairo_save(cr);
        // The shadow is the text's outline in the shadow colour; offsets are in
        // the platform's convention (positive height moves it down).
        cairo_move_to(cr, rect.x() + shadow->offset.width, y + shadow->offset.height);
        // The shadow fills the layout's glyph path in a single colour, ignoring run colours.
        pango_cairo_layout_path(cr, layout);
        auto& c = shadow->color;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * context.alpha());
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_move_to(cr, rect.x(), y);
    auto& c = options.color;
    // Glyphs with no foreground attribute of their own take this colour.
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * context.alpha());
    // Under partial context alpha the text is drawn into a group at full alpha and composited
    // once, so the whole text fades as one layer.
    if (context.alpha() < 1) {
        cairo_push_group(cr);
        cairo_move_to(cr, rect.x(), y);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        pango_cairo_show_layout(cr, layout);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, context.alpha());
    } else {
        pango_cairo_show_layout(cr, layout);
    }
    cairo_restore(cr);
    g_object_unref(layout);
}

// Returns a font only when the name survives the configuration's substitutions as the same family,
// compared case-insensitively, that full matching resolves it to; a name that fontconfig replaces
// with a default family fails.
std::optional<Font> Font::withName(const std::string& name, double size)
{
    if (name.empty())
        return std::nullopt;
    Font font { name, size };
    // Called before locking; resolvedFamily locks and loads the configuration itself, so s_config
    // is ready below.
    std::string family = font.resolvedFamily();
    std::lock_guard lock(s_textMutex);
    // Known when the configuration rewrote the name (a mapped face) or the
    // face is installed under that name; unknown names fall to a default family.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(s_config, pattern, FcMatchPattern);
    FcChar8* first = nullptr;
    bool known = false;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &first) == FcResultMatch)
        known = strcasecmp(reinterpret_cast<const char*>(first), family.c_str()) == 0;
    FcPatternDestroy(pattern);
    if (!known)
        return std::nullopt;
    return font;
}

// Runs fontconfig's full match (configuration and default substitutions, then best match) and
// returns the matched family, or an empty string when nothing matches.
std::string Font::resolvedFamily() const
{
    std::lock_guard lock(s_textMutex);
    ensureLoaded();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(s_config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(s_config, pattern, &result);
    std::string family;
    FcChar8* value = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        family = reinterpret_cast<const char*>(value);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

double Font::lineHeight() const
{
    // Measures a sample with an ascender and a descender in this font, using the default options.
    return TextLayout::measure(AttributedString("Hg"), TextLayout::Options { *this }).height;
}

ErrorOr<void> TextLayout::registerFontFile(const std::string& path)
{
    std::lock_guard lock(s_textMutex);
    ensureLoaded();
    // Ask fontconfig whether the file holds a face before adding it, so data
    // that is not a font is told apart from a registration that failed.
    int faces = 0;
    // Queries face 0 of the file; a null pattern means fontconfig could not read it as a font.
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &faces);
    if (!pattern)
        return Error("org.skelliper.ui.font", 1, "The file is not a font.", ValueDictionary { { "path", path } });
    FcPatternDestroy(pattern);
    if (!FcConfigAppFontAddFile(s_config, reinterpret_cast<const FcChar8*>(path.c_str())))
        return Error("org.skelliper.ui.font", 2, "The font could not be registered.", ValueDictionary { { "path", path } });
    // Tells the font map its configuration changed, so later layouts see the new faces.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(s_fontMap));
    return {};
}
