#pragma once
// ShortcutItem: a launcher action ("home-screen shortcut") — its type, title
// and user info.  A plain value.

#include "platform/foundation/Value.h"

#include <string>

struct ShortcutItem {
    std::string type;
    std::string localizedTitle;
    std::string localizedSubtitle;
    Value userInfo; // a dictionary
    bool operator==(const ShortcutItem&) const = default;
};
