/*
 * Registers factories for the info storyboard's overlay, tutorial player and partner list. The
 * player's identifier is a literal string; the other two come from constants.
 */
#include "app/help/HelpStoryboard.h"

#include "app/help/InfoMoviePlayerController.h"
#include "app/help/InfoViewController.h"
#include "app/help/PartnerCollectionViewController.h"
#include "platform/ui/Storyboard.h"

void HelpStoryboard::registerStoryboard()
{
    Storyboard::registerController(InfoViewController::StoryboardName, InfoViewController::StoryboardIdentifier,
        [] { return InfoViewController::create(); });
    Storyboard::registerController(InfoViewController::StoryboardName, "InfoMoviePlayerController",
        [] { return InfoMoviePlayerController::create(); });
    Storyboard::registerController(InfoViewController::StoryboardName, PartnerListIdentifier,
        [] { return PartnerCollectionViewController::create(); });
}
