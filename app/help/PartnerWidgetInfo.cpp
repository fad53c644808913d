/*
 * Turns one object of the partner list into a PartnerWidgetInfo; the logo and link addresses are
 * kept only when webURL accepts them.
 */
#include "app/help/PartnerWidgetInfo.h"

std::optional<URL> PartnerWidgetInfo::webURL(const Value& value)
{
    if (!value.isString())
        return std::nullopt;
    auto url = URL::fromString(value.toString());
    // Unparsable text, any scheme but http or https, and an address without a host all give none.
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return std::nullopt;
    return url;
}

PartnerWidgetInfo PartnerWidgetInfo::initWithDictionary(const Value& dictionary)
{
    PartnerWidgetInfo info;
    info.title = dictionary["title"].toString();
    info.blurb = dictionary["blurb"].toString();
    info.thumbnailURL = webURL(dictionary["thumbnail"]);
    info.linkURL = webURL(dictionary["url"]);
    return info;
}
