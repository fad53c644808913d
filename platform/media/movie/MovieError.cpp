/*
 * Builds the errors of the movie domain: a plain code with a description, a disk-full error whose
 * wording depends on when the disk filled, and verdict errors. Verdicts map to codes and back
 * through one table, so makeVerdictError and movieVerdictOf agree for every verdict listed there.
 */
#include "platform/media/movie/MovieError.h"

#include "platform/foundation/Value.h"

Error makeMovieError(MovieErrorCode code, std::string description)
{
    return Error(MovieErrorDomain, static_cast<long long>(code), std::move(description));
}

// There are only two descriptions: almost full for NearlyFull and full for the other moments. The
// suggestion says what each moment kept of the clip.
Error makeDiskFullError(DiskFullMoment moment)
{
    std::string description = moment == DiskFullMoment::NearlyFull ? "The disk is almost full" : "The disk is full";
    std::string suggestion;
    switch (moment) {
    case DiskFullMoment::BeforeStart:
        suggestion = "There is not enough free space to record. Free some space and try again.";
        break;
    case DiskFullMoment::NearlyFull:
        suggestion = "Recording stopped to keep room to finish the clip, which was saved. Free some space before "
                     "recording again.";
        break;
    case DiskFullMoment::WriteFailed:
        suggestion = "Recording stopped. The clip was saved up to the moment the disk filled. Free some space "
                     "before recording again.";
        break;
    }
    return Error(MovieErrorDomain, static_cast<long long>(MovieErrorCode::DiskFull), std::move(description),
        ValueDictionary { { "localizedRecoverySuggestion", suggestion } });
}

namespace {

struct VerdictCode {
    MovieVerdict verdict;
    MovieErrorCode code;
    const char* words;
};

// Both directions read this one table. Sound is not listed, so it never becomes a verdict code,
// and no code maps back to it.
constexpr VerdictCode VerdictCodes[] = {
    { MovieVerdict::Damaged, MovieErrorCode::DamagedMovie, "The movie is damaged" },
    { MovieVerdict::NotChecked, MovieErrorCode::UncheckedMovie, "The movie could not be checked" },
    { MovieVerdict::TooLarge, MovieErrorCode::TooLargeMovie, "The movie is too large for this app" },
    { MovieVerdict::Unsupported, MovieErrorCode::UnsupportedMovie, "The movie is in a format this app does not play" },
};

} // namespace

// The table's words come first and the reason follows: Damaged with the reason "no index" gives
// "The movie is damaged: no index". An empty reason gives the words alone, and an unlisted verdict
// gives CannotOpenMovie with the bare reason.
Error makeVerdictError(MovieVerdict verdict, const std::string& reason)
{
    for (const auto& known : VerdictCodes)
        if (known.verdict == verdict)
            return makeMovieError(known.code, reason.empty() ? known.words : std::string(known.words) + ": " + reason);
    return makeMovieError(MovieErrorCode::CannotOpenMovie, reason);
}

// A verdict comes back only for a movie-domain error whose code is in the table; CannotOpenMovie
// and all other codes give nothing.
std::optional<MovieVerdict> movieVerdictOf(const Error& error)
{
    if (error.domain != MovieErrorDomain)
        return std::nullopt;
    for (const auto& known : VerdictCodes)
        if (error.code == static_cast<long long>(known.code))
            return known.verdict;
    return std::nullopt;
}
