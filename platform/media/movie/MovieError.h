#pragma once
// Errors of movie writing and reading: one domain, a code per kind of
// failure, and a description that says what went wrong in words a user can
// act on (the library's own reason appended when there is one).

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

inline constexpr const char* MovieErrorDomain = "org.skelliper.movie";

enum class MovieErrorCode {
    FileExists = 1,
    CannotCreateFile,
    InvalidSettings,
    EncoderUnavailable,
    EncodingFailed,
    WritingFailed,
    NotWriting,
    CannotOpenMovie,
    NoVideoTrack,
    DecodingFailed,
    DiskFull,
    // Read apart from the app, the movie proved damaged: it is not read here.
    DamagedMovie,
    // No reading of the movie came to an answer (no reader, the machine too
    // busy, the reading killed): it is not read here, but nothing is known against it.
    UncheckedMovie,
    // Read apart from the app, the movie's pictures need more than the app allows any clip.
    TooLargeMovie,
    // Read apart from the app, the movie is in a format the app does not play.
    UnsupportedMovie,
};

// What reading a movie apart found: the gate's answer, the error the
// readers refuse a file with, and what the library says of the clip.
enum class MovieVerdict { Sound, Damaged, NotChecked, TooLarge, Unsupported };
// The error a refusing verdict gives; `reason` says why, after the verdict's words.
Error makeVerdictError(MovieVerdict verdict, const std::string& reason);
// The verdict an Error of the movie readers carries; nothing for an error that is none.
std::optional<MovieVerdict> movieVerdictOf(const Error& error);

// Why a take met a full disk; each error carries a recovery suggestion
// ("localizedRecoverySuggestion" in its user info) that says what was kept.
enum class DiskFullMoment {
    BeforeStart, // refused: too little room to begin
    NearlyFull, // stopped at the free-space floor, the file finished whole
    WriteFailed, // a write failed; the file keeps what reached the disk
};
Error makeDiskFullError(DiskFullMoment moment);

Error makeMovieError(MovieErrorCode code, std::string description);
