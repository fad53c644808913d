#pragma once
// PartnerWidgetInfo: one partner of the downloaded partner list — name,
// description, logo and link.  The list comes from the network, so only
// http and https addresses are taken as logo and link: anything else (a
// file, a custom scheme) is none, and can neither make the cache read a
// local file nor make a tap start another handler.
//
// A plain value made from one object of the list; safe to copy across threads.

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

struct PartnerWidgetInfo {
    std::string title;
    std::string blurb;
    std::optional<URL> thumbnailURL;
    std::optional<URL> linkURL;

    // initWithDictionary: "title" and "blurb" (text, else empty), "thumbnail" and "url".
    static PartnerWidgetInfo initWithDictionary(const Value& dictionary);
    // An http or https URL with a host from a text value; anything else is none.
    static std::optional<URL> webURL(const Value& value);
};
