/*
 * Adds two automation commands and a state reporter to AutomationExtensions, all working on the
 * help overlay that helpOverlay finds. tap-help injects a real touch at the centre of the matching
 * row, and help-embed runs a hand-built embedded category directly. Neither command answers at
 * once: both hand a polling closure to answerWith, which holds the reply until the overlay shows
 * the expected result, the overlay goes away, or the time limit passes. The closures hold the
 * overlay weakly, so waiting never keeps a closed overlay alive.
 */
#include "app/help/HelpAutomation.h"

#include "app/help/InfoCategoryView.h"
#include "app/help/InfoMoviePlayerController.h"
#include "app/help/InfoViewController.h"
#include "app/help/PartnerCollectionViewController.h"
#include "app/overlay/AutomationExtensions.h"
#include "app/overlay/OverlayHost.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"

#include <istream>
#include <optional>
#include <sstream>

namespace {

// Returns null when there is no host, no presenter, or the presented controller is not an
// InfoViewController.
std::shared_ptr<InfoViewController> helpOverlay()
{
    auto host = OverlayHost::shared();
    auto presenter = host ? host->overlayPresenter() : nullptr;
    return presenter ? std::dynamic_pointer_cast<InfoViewController>(presenter->presentedViewController()) : nullptr;
}

// Answers what `outcome` gives once it gives an answer, asking every 20 ms
// of the app's clock, or "error FAILURE" after `timeout`.
void answerWith(std::function<std::optional<std::string>()> outcome, double timeout, std::string failure,
    AutomationExtensions::Reply reply)
{
    auto deadline = Clock::current().now() + Clock::fromSeconds(timeout);
    // The timer's own closure captures the holder that owns the timer, so the timer stays alive
    // with no other owner until it resets the holder.
    auto holder = std::make_shared<std::shared_ptr<Timer>>();
    *holder = Timer::scheduled(0.02, true, [holder, outcome, deadline, failure, reply](Timer& timer) {
        auto answer = outcome();
        // Returning here keeps the repeating timer running. With a timeout of 15 this allows about
        // 750 polls (15 / 0.02) before the error reply.
        if (!answer && Clock::current().now() < deadline)
            return;
        // Invalidate first so the timer cannot fire again, and the reply cannot be sent twice,
        // after the holder lets go of it.
        timer.invalidate();
        reply(answer ? *answer : "error " + failure);
        holder->reset();
    });
}

void tapHelp(long number, const AutomationExtensions::Reply& reply)
{
    auto overlay = helpOverlay();
    if (!overlay) {
        reply("error no help overlay");
        return;
    }
    // Rows are matched by their item's index, not by their position in the list. Headings are
    // skipped before their index is read.
    for (auto& row : overlay->infoCategoryViews()) {
        if (row->isHeading() || row->infoItem()->index() != number)
            continue;
        auto window = overlay->view()->window();
        if (!window) {
            reply("error no window");
            return;
        }
        // Layout must be current so that the row's bounds and its place in the window are right
        // before the centre is converted into window coordinates.
        window->layoutIfNeeded();
        // The run count is taken before the tap, so only a run that starts after it counts as
        // success.
        auto runsBefore = overlay->infoItemsRun();
        TouchInjector injector(std::static_pointer_cast<Window>(window->shared_from_this()));
        injector.tap(row->convertPointToWindow(row->bounds().center()));
        std::weak_ptr<InfoViewController> weak = overlay;
        // The selection has run once the category was run and nothing of it
        // still animates; the overlay going first leaves it unrun.
        answerWith(
            [weak, runsBefore, number]() -> std::optional<std::string> {
                auto overlay = weak.lock();
                // A different overlay being presented counts as closed, just as a destroyed one
                // does.
                if (!overlay || overlay != helpOverlay())
                    return "error the help overlay closed before category " + std::to_string(number) + " had run";
                if (overlay->infoItemsRun() > runsBefore && !overlay->isAnimatingCategorySelection())
                    return "ok";
                return std::nullopt;
            },
            15, "the category did not run", reply);
        return;
    }
    // Reached when no non-heading row carries this index.
    reply("error no category " + std::to_string(number));
}

// helpClip is reported only while the player's view is loaded and visible (alpha above 0) and the
// clip name is not empty. helpPlayer reports the resource state even while the view is hidden.
std::string state()
{
    std::ostringstream out;
    auto overlay = helpOverlay();
    auto player = overlay ? overlay->moviePlayerController() : nullptr;
    bool playerShown = player && player->isViewLoaded() && player->view()->alpha() > 0;
    out << " helpPlayer=" << (player ? std::to_string(player->resourceState()) : "-");
    out << " helpClip=" << (playerShown && !player->currentClipName().empty() ? player->currentClipName() : "-");
    auto embedded = overlay ? overlay->embeddedController() : nullptr;
    out << " embedded=" << (embedded ? embedded->className() : "-");
    // partnerTiles is counted only when the embedded screen is a PartnerCollectionViewController.
    // For any other screen it shows "-".
    auto partners = std::dynamic_pointer_cast<PartnerCollectionViewController>(embedded);
    out << " partnerTiles=" << (partners ? std::to_string(partners->collectionViewData().size()) : "-");
    return out.str();
}

} // namespace

void HelpAutomation::install()
{
    // The handler returns true for both of its commands, even after an error reply, and false for
    // any other command.
    AutomationExtensions::add({
        [](const std::string& command, std::istream& arguments, const AutomationExtensions::Reply& reply) {
            if (command == "tap-help") {
                long number = -1;
                arguments >> number;
                tapHelp(number, reply);
                return true;
            }
            if (command == "help-embed") {
                std::string identifier;
                arguments >> identifier;
                auto overlay = helpOverlay();
                if (!overlay) {
                    reply("error no help overlay");
                    return true;
                }
                // Builds a one-row category of the embedded kind at index 0, using the same keys
                // InfoCategoryItem reads from the category table.
                ValueDictionary row { { "CategoryType", Value(std::int64_t(InfoCategoryTypeEmbedded)) },
                    { "CategoryEmbbededController", Value(identifier) } };
                // Running the item directly skips the row tap and its press animation, so the only
                // thing to wait for is an embedded controller to appear.
                overlay->runInfoItem(InfoCategoryItem::initWithDictionary(Value(row), 0));
                std::weak_ptr<InfoViewController> weak = overlay;
                answerWith(
                    [weak, identifier]() -> std::optional<std::string> {
                        auto overlay = weak.lock();
                        if (!overlay || overlay != helpOverlay())
                            return "error the help overlay closed before " + identifier + " was shown";
                        // Any embedded controller counts as success here; its identifier is not
                        // compared.
                        if (overlay->embeddedController())
                            return "ok";
                        return std::nullopt;
                    },
                    10, "no screen " + identifier, reply);
                return true;
            }
            return false;
        },
        state,
    });
}
