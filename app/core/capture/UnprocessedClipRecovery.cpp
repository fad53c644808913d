#include "app/core/capture/UnprocessedClipRecovery.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieRemuxer.h"

#include <filesystem>

namespace {

constexpr std::string_view UnprocessedSuffix = ".unprocessed.mov";

bool endsWith(const std::string& text, std::string_view suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string joined(const std::vector<std::string>& paths)
{
    std::string names;
    for (const auto& path : paths)
        names += (names.empty() ? "" : ", ") + std::filesystem::path(path).filename().string();
    return names;
}

}

std::vector<std::string> UnprocessedClipRecovery::leftoverTakes(const std::string& directory)
{
    std::vector<std::string> takes;
    auto entries = FileManager::contentsOfDirectory(directory);
    if (entries.isError()) {
        BREADCRUMB("cannot look for unfinished clips: %@", entries.error());
        return takes;
    }
    for (const auto& entry : entries.value())
        if (endsWith(entry.name, UnprocessedSuffix))
            takes.push_back(entry.path);
    return takes;
}

UnprocessedClipRecovery::Report UnprocessedClipRecovery::recover(
    const std::vector<std::string>& takes, const Publisher& publish, const Alerter& alert)
{
    Report report;
    for (const auto& take : takes) {
        auto finished = MovieRemuxer::remuxInPlace(take);
        if (finished.isError()) {
            const Error& error = finished.error();
            BREADCRUMB("unfinished clip %@ not rewritten: %@", take, error);
            // Fragments that cannot be rewritten (no room) still play as they
            // are; a take its reading found damaged, or that is no movie at
            // all, is set aside.  One whose reading came to no answer (a busy
            // machine) is kept as it is and published: nothing is known
            // against it, and it is judged again when it is opened.
            auto verdict = movieVerdictOf(error);
            bool readable = verdict ? *verdict != MovieVerdict::Damaged
                                    : !(error.domain == MovieErrorDomain
                                        && error.code == static_cast<long long>(MovieErrorCode::CannotOpenMovie));
            if (!readable) {
                // Moved aside whole, so the next launch neither tries it nor
                // alerts again, and nothing of it is lost.
                auto aside = FileManager::moveAsideAsDamaged(take);
                if (aside.isError())
                    BREADCRUMB("unreadable clip %@ left in place: %@", take, aside.error());
                report.unreadable.push_back(aside.isError() ? take : aside.value());
                continue;
            }
        }
        BREADCRUMB("recovered unfinished clip %@", take);
        report.recovered.push_back(publish ? publish(take) : take);
    }
    if (!report.unreadable.empty() && alert) {
        std::string folder = std::filesystem::path(report.unreadable.front()).parent_path().string();
        alert(Strings::localized("Unfinished recording"),
            format(Strings::localized("A recording that was cut short could not be read: %@. It was kept as it is "
                                      "in %@."),
                joined(report.unreadable), folder));
    }
    return report;
}

void UnprocessedClipRecovery::recoverInBackground(
    const std::string& directory, Publisher publish, Alerter alert, std::function<void(const Report&)> done)
{
    auto takes = leftoverTakes(directory);
    if (takes.empty()) {
        if (done)
            done({});
        return;
    }
    // Kept for the whole process: a recovery may still run when it ends.
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("clip recovery queue"));
    (*queue)->async(
        [takes = std::move(takes), publish = std::move(publish), alert = std::move(alert), done = std::move(done)] {
            auto report = recover(takes, publish, alert);
            if (done)
                done(report);
        });
}
