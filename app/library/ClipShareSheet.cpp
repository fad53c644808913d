/*
 * Builds the desktop share sheet for a set of clip paths from two or three activities and shows it
 * on the presenter. Each activity reports through the sheet's own done callback, and the caller's
 * completion goes to the sheet as its completion handler. Copying asks for a folder first. Showing
 * and opening hand a path to the desktop.
 */
#include "app/library/ClipShareSheet.h"

#include "app/library/RecordedClip.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"
#include "platform/system/DesktopHandOff.h"
#include "platform/system/FileExport.h"
#include "platform/system/URLOpener.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/FolderChooserViewController.h"
#include "platform/ui/NavigationController.h"

namespace {

// Turns the result of a desktop hand-off into the sheet's (completed, error) form: success counts
// as completed with no error.
void reportHandOff(const ActivityViewController::Completion& done, ErrorOr<void> result)
{
    if (result.isError())
        done(false, result.error());
    else
        done(true, std::nullopt);
}

}

void ClipShareSheet::present(ViewController& presenter, const std::vector<std::string>& paths, Completion completion)
{
    std::vector<ActivityViewController::Activity> activities;
    // The paths are captured by value because the activity runs after present returns. The folder
    // picker starts at its default folder.
    activities.push_back({ "share.copyToFolder", Strings::localized("Copy to Folder…"),
        [paths](ViewController& from, ActivityViewController::Completion done) {
            auto picker = FolderChooserViewController::createInNavigationController(
                FolderChooserViewController::defaultFolder(), [paths, done](std::optional<std::string> folder) {
                    // Cancelling the picker ends the activity as not completed and without an
                    // error.
                    if (!folder) {
                        done(false, std::nullopt);
                        return;
                    }
                    // Completion depends only on whether the copy failed; the list of copied paths
                    // is not used.
                    FileExport::copyFiles(paths, *folder, [done](ErrorOr<std::vector<std::string>> copied) {
                        if (copied.isError())
                            done(false, copied.error());
                        else
                            done(true, std::nullopt);
                    });
                });
            // The picker is shown from the controller that runs the activity, without animation.
            from.presentViewController(picker, false);
        } });
    activities.push_back({ "share.showInFileManager", Strings::localized("Show in File Manager"),
        [](ViewController&, ActivityViewController::Completion done) {
            // Shows the whole clips folder, whatever paths were selected.
            DesktopHandOff::run("xdg-open", { RecordedClip::folders().clips },
                [done](ErrorOr<void> result) { reportHandOff(done, std::move(result)); });
        } });
    // Open only makes sense for a single clip, so it is offered only when exactly one path was
    // given.
    if (paths.size() == 1) {
        activities.push_back({ "share.open", Strings::localized("Open"),
            [path = paths.front()](ViewController&, ActivityViewController::Completion done) {
                URLOpener::openURL(URL::fileURLWithPath(path),
                    [done](ErrorOr<void> result) { reportHandOff(done, std::move(result)); });
            } });
    }
    auto sheet = ActivityViewController::create(std::move(activities));
    // The caller's completion becomes the sheet's handler, so it is called by the sheet rather
    // than by the activities directly.
    sheet->setCompletionWithItemsHandler(std::move(completion));
    presenter.presentViewController(sheet, false);
}
