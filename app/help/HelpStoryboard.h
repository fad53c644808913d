#pragma once
// HelpStoryboard: registers the screens of the "info" storyboard — the help
// overlay, its tutorial player and the partner list — with the storyboard
// registry.  Called once by the app's assembly (and by tests).
//
// Threading: main thread only.

class HelpStoryboard {
public:
    static constexpr const char* PartnerListIdentifier = "PartnerCollectionViewController";
    static void registerStoryboard();
};
