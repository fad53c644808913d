#pragma once
// InfoCategoryItem: one category of the help overlay's list — a heading, a
// series of tutorial videos, the feedback mail, an embedded screen or a
// link — made from one dictionary of the category table.
//
// Threading: main thread only.

#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

enum InfoCategoryType : unsigned {
    InfoCategoryTypeHeading = 0,
    InfoCategoryTypeVideos = 1,
    InfoCategoryTypeFeedback = 2,
    InfoCategoryTypeEmbedded = 3,
    InfoCategoryTypeLink = 4,
};

class InfoCategoryItem {
public:
    // initWithDictionary:atIndex: — reads "CategoryType", "CategoryTitle",
    // "CategoryBlurb", "CategoryClips", "CategoryEmbbededController" (the
    // table's spelling, kept), "CategoryLink" and "OnDemandResource"; a
    // missing key leaves its property empty.
    static std::shared_ptr<InfoCategoryItem> initWithDictionary(const Value& dictionary, long index);

    long index() const { return m_index; }
    unsigned infoCategoryType() const { return m_infoCategoryType; }
    const std::string& title() const { return m_title; }
    const std::string& blurb() const { return m_blurb; }
    const std::vector<std::string>& clips() const { return m_clips; }
    const std::string& embeddedControllerIdentifier() const { return m_embeddedControllerIdentifier; }
    const std::string& linkURL() const { return m_linkURL; }
    const std::string& resourceTag() const { return m_resourceTag; }

private:
    InfoCategoryItem() = default;
    long m_index = 0;
    unsigned m_infoCategoryType = 0;
    std::string m_title;
    std::string m_blurb;
    std::vector<std::string> m_clips;
    std::string m_embeddedControllerIdentifier;
    std::string m_linkURL;
    std::string m_resourceTag;
};
