#pragma once
// Errors of movie writing and reading: one domain, a code per kind of
// failure, and a description that says what went wrong in words a user can
// act on (the library's own reason appended when there is one).

#include "platform/foundation/Error.h"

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
    // No reader could judge the movie (none installed, or none would start):
    // it is not read here, but nothing is known against it.
    UncheckedMovie,
};

// Why a take met a full disk; each error carries a recovery suggestion
// ("localizedRecoverySuggestion" in its user info) that says what was kept.
enum class DiskFullMoment {
    BeforeStart, // refused: too little room to begin
    NearlyFull, // stopped at the free-space floor, the file finished whole
    WriteFailed, // a write failed; the file keeps what reached the disk
};
Error makeDiskFullError(DiskFullMoment moment);

Error makeMovieError(MovieErrorCode code, std::string description);
