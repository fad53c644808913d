#pragma once
// InfoCategoryViewDelegate: hears the selection of a help category row —
// asked first, told before the row's press animation and after it.
//
// Threading: main thread only.

class InfoCategoryView;

class InfoCategoryViewDelegate {
public:
    virtual ~InfoCategoryViewDelegate() = default;
    virtual bool shouldSelectInfoCategoryView(InfoCategoryView& view) = 0;
    virtual void willSelectInfoCategoryView(InfoCategoryView& view) = 0;
    virtual void didSelectInfoCategoryView(InfoCategoryView& view) = 0;
};
