/*
 * Registers an automation state extension that reads the clip player's shown and dropped frame
 * counts through the view identified as "player.picture", or dashes when none is found.
 */
#include "app/library/LibraryAutomation.h"

#include "app/overlay/AutomationExtensions.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerView.h"
#include "platform/ui/ViewLookup.h"

#include <string>

void LibraryAutomation::install()
{
    AutomationExtensions::add({
        nullptr,
        [] {
            // Finds the player through the identifier that MoviePlayerViewController gives its
            // picture view; a missing view or a view without a player gives the dashes.
            auto view = std::dynamic_pointer_cast<PlayerView>(ViewLookup::find("player.picture"));
            auto player = view ? view->player() : nullptr;
            if (!player)
                return std::string(" playerShown=- playerDropped=-");
            return " playerShown=" + std::to_string(player->shownFrameCount())
                + " playerDropped=" + std::to_string(player->droppedFrameCount());
        },
    });
}
