/*
 * Builds an item from one dictionary of the category table. The index comes from the caller, not
 * from the dictionary.
 */
#include "app/help/InfoCategoryItem.h"

std::shared_ptr<InfoCategoryItem> InfoCategoryItem::initWithDictionary(const Value& dictionary, long index)
{
    auto item = std::shared_ptr<InfoCategoryItem>(new InfoCategoryItem());
    item->m_index = index;
    // The type is stored as read, so a value outside 0–4 matches none of the InfoCategoryType
    // cases.
    item->m_infoCategoryType = unsigned(dictionary["CategoryType"].toInteger());
    item->m_title = dictionary["CategoryTitle"].toString();
    item->m_blurb = dictionary["CategoryBlurb"].toString();
    for (auto& clip : dictionary["CategoryClips"].toArray())
        item->m_clips.push_back(clip.toString());
    item->m_embeddedControllerIdentifier = dictionary["CategoryEmbbededController"].toString();
    item->m_linkURL = dictionary["CategoryLink"].toString();
    item->m_resourceTag = dictionary["OnDemandResource"].toString();
    return item;
}
